#pragma once

#include "launcher/product_profiles.h"

#include <map>
#include <string>

// What a launcher's build record (NAME=VALUE lines it carries) says, as the provider's commands
// read it.

// The value the build record holds for KEY, or "?" when it holds none (an older record).
std::string RecordValue(const std::map<std::string, std::string>& record, const std::string& key);

// The server the build record names for the endpoint.
std::string RecordHost(const std::map<std::string, std::string>& record, ServerEndpoint endpoint);

// Whether the host is the placeholder of a build made without the real servers.
bool IsPlaceholder(const std::string& host);

// Warns, on standard error, when the certificate that signed a build ends within 60 days or has
// ended; NOT_AFTER as the build record or the signing summary gives it.
void WarnOfCertificateEnd(const std::string& subject, const std::string& notAfter);

// The same for the build whose record a launcher carries.
void WarnOfCertificateEnd(const std::map<std::string, std::string>& record);

// Whether two launchers are one build: the same image once their Authenticode signatures are
// left out, signed by the same certificates (nested signatures too), or both unsigned. A build
// signed again, at another time or with a timestamp, is the same build.
bool SameBuild(const std::string& exe, const std::string& other);
