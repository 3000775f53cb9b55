#pragma once

#include "kestrin/ShellViewController.h"

// The app's main screen: the shell's view controller with a MainCommandDelegate in place of the
// shell's own services object, put there before the view loads so that every resource lookup and
// every plug-in lookup goes through it.
class MainViewController : public kestrin::ShellViewController {
public:
    static std::shared_ptr<MainViewController> create();

protected:
    friend class kestrin::ShellViewController;
    MainViewController() = default;

    void setUp() override;
};
