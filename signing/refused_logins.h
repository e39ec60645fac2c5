#pragma once

#include <string>

// Logins refused before, remembered so that no signer tries one of them again: a token counts the
// PINs it refuses, for all its keys at once, and locks after a few. The file holds a line per
// refused login, "SALT DIGEST" in hex: scrypt's digest over what was logged in to and the secret
// given. A PIN is short, so the digest is slow to try PINs against, never a plain hash.

// What a token's PIN opens: the token as its module reports it (C_GetTokenInfo's serial number and
// label, without their padding), so that every key on it shares its refusals.
std::string TokenLogin(const std::string& module, const std::string& serial, const std::string& label);
// What a key file's password opens: the file (its absolute path).
std::string KeyFileLogin(const std::string& path);

// True when FILE holds the login with SECRET; false when it does not, or FILE is not there.
bool WasRefused(const std::string& file, const std::string& login, const std::string& secret);
// Adds the login with SECRET to FILE (made readable by its owner alone), unless it is there.
bool NoteRefused(const std::string& file, const std::string& login, const std::string& secret);
