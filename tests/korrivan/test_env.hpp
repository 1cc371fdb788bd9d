// Process environment fixtures for the library tests: a non-UTC time zone and a
// locale whose decimal mark is a comma. Both restore what they changed.
#pragma once

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <locale>
#include <optional>
#include <string>

namespace korrivan::testing {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

// Switches the C and C++ locales to the first installed locale that writes 1.5 as "1,5";
// active() is false when none is installed.
class ScopedCommaLocale {
public:
    ScopedCommaLocale() {
        old_c_ = std::setlocale(LC_ALL, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8",
                                 "es_ES.UTF-8", "it_IT.UTF-8", "ru_RU.UTF-8", "de_DE", "fr_FR"}) {
            if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') {
                try {
                    old_cpp_ = std::locale::global(std::locale(name));
                } catch (const std::exception&) {
                    old_cpp_ = std::locale::global(std::locale::classic());
                }
                active_ = true;
                return;
            }
        }
        std::setlocale(LC_ALL, old_c_.c_str());
    }
    ~ScopedCommaLocale() {
        if (active_) {
            std::locale::global(old_cpp_);
            std::setlocale(LC_ALL, old_c_.c_str());
        }
    }
    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;
    bool active() const { return active_; }

private:
    std::string old_c_;
    std::locale old_cpp_;
    bool active_ = false;
};

}  // namespace korrivan::testing
