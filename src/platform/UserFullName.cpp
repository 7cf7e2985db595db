/*
 * Looks up the account of the process's real user ID and falls back step by step: full name, login
 * name, then JUCE's logon name.
 */
#include "platform/UserFullName.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

juce::String UserFullName::fromGecos(const juce::String& gecos, const juce::String& login)
{
    auto name = gecos.upToFirstOccurrenceOf(",", false, false).trim();
    // "& Operator,Room 1" with login "desk" gives "Desk Operator". With no login the "&" stays as
    // it is.
    if (name.contains("&") && login.isNotEmpty())
        name = name.replace("&", login.substring(0, 1).toUpperCase() + login.substring(1));
    return name;
}

juce::String UserFullName::get()
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    // sysconf returns -1 when the system states no size; 16384 bytes are used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer((size_t) (size > 0 ? size : 16384));
    // An unknown user also returns 0, but with found null, so both are tested. The strings found
    // points to lie in buffer.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    {
        const auto login = juce::String::fromUTF8(found->pw_name != nullptr ? found->pw_name : "");
        const auto name = fromGecos(juce::String::fromUTF8(found->pw_gecos != nullptr ? found->pw_gecos : ""), login);
        if (name.isNotEmpty())
            return name;
        if (login.isNotEmpty())
            return login;
    }
    return juce::SystemStats::getLogonName();
}
