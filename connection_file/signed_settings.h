#pragma once

#include <string>

// What a connection file's signature covers. The Remote Desktop client checks a signature over
// the file's "secure settings" (those that decide where and how it connects); a file that holds
// a secure setting its signscope does not name is refused as tampered with.

// The names (as signscope spells them) of the secure settings the content holds, in the
// client's order, joined by commas.
std::string SignscopeOf(const std::string& content);

// The first secure setting the content holds that SIGNSCOPE does not name, or "" when it names
// them all. A file with such a setting is refused whatever its signature.
std::string UncoveredSecureSetting(const std::string& content, const std::string& signscope);

// The text the signature covers, for the settings signscope names: each as
// "<key as in the file, lower case>:<type>:<value>" and CR LF, then "signscope:s:<signscope>"
// and CR LF, then a NUL; in UTF-16LE without a byte-order mark. False, with the reason, when a
// named setting is missing from the content or stands in it twice, or when a value is not ASCII.
bool SignedText(const std::string& content, const std::string& signscope, std::string& text, std::string& problem);

// The value of the file's line "NAME:TYPE:VALUE" whose name is NAME (compared without regard to
// case), or false when the file has no such line.
bool SettingValue(const std::string& content, const std::string& name, std::string& value);
