#pragma once

#include <set>
#include <string>

namespace norvik {

// What the application asks to register for: the kinds of presentation (badge 1, sound 2, alert 4)
// and the notification categories.
class PushRegistration {
public:
    static constexpr int Badge = 1;
    static constexpr int Sound = 2;
    static constexpr int Alert = 4;

    int kinds() const { return m_kinds; }
    void setKinds(int kinds) { m_kinds = kinds; }
    const std::set<std::string>& categories() const { return m_categories; }
    void setCategories(std::set<std::string> categories) { m_categories = std::move(categories); }

private:
    int m_kinds { 0 };
    std::set<std::string> m_categories;
};

}
