#pragma once
// Environment variables set for one test and restored afterwards (the time zone is re-read both
// ways).

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>

namespace ergolux::test {

class ScopedEnv {
public:
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        tzset();
    }
    void Set(const std::string& name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
        tzset();
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace ergolux::test
