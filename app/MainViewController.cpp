/*
 * Makes the main screen through the shell's factory and, after the shell's own setup, puts in a
 * MainCommandDelegate that points back to this controller.
 */
#include "app/MainViewController.h"

#include "app/MainCommandDelegate.h"

std::shared_ptr<MainViewController> MainViewController::create()
{
    return kestrin::ShellViewController::make<MainViewController>();
}

void MainViewController::setUp()
{
    kestrin::ShellViewController::setUp();
    auto self = std::static_pointer_cast<kestrin::ShellViewController>(shared_from_this());
    setShellServices(MainCommandDelegate::create(self));
}
