#pragma once

#include "launcher/product_profiles.h"
#include "signing/connection_file_signing.h"

#include <map>
#include <string>

// What a launcher's build record (NAME=VALUE lines it carries) says, as the provider's commands
// read it.

// The value the build record holds for KEY, or "?" when it holds none (an older record).
std::string RecordValue(const std::map<std::string, std::string>& record, const std::string& key);

// The record's field of the programs' Authenticode signer: exe_signer plus FIELD ("", "_not_after",
// "_sha1", "_sha256"). A record from before the connection files could have a signer of their
// own names one certificate for both, as signer plus FIELD.
std::string ExeSignerValue(const std::map<std::string, std::string>& record, const std::string& field);

// The server the build record names for the endpoint.
std::string RecordHost(const std::map<std::string, std::string>& record, ServerEndpoint endpoint);

// Whether the host is the placeholder of a build made without the real servers.
bool IsPlaceholder(const std::string& host);

// Warns, on standard error, when the certificate that signed a build ends within 60 days or has
// ended; NOT_AFTER as the build record or the signing summary gives it.
void WarnOfCertificateEnd(const std::string& subject, const std::string& notAfter);

// The same for the build whose record a launcher carries: its connection files' signer, and the
// programs' when that is another certificate.
void WarnOfCertificateEnd(const std::map<std::string, std::string>& record);

// Warns, on standard error, that the connection files' signer changed from the certificate of
// EARLIER_SUBJECT (SHA-1 EARLIER_SHA1) to this build's: the client takes a pin for the earlier
// one as no pin for this one.
void WarnOfSignerChange(const std::string& earlierSubject, const std::string& earlierSha1,
                        const std::string& subject, const std::string& sha1);

// The day a certificate ends, "2027-01-23", from its end as the record ("2027-01-23 04:13:41Z")
// or a certificate's summary ("2027-01-23 04:13 UTC") gives it; another text as it is.
std::string DayOf(const std::string& notAfter);

// Who signed a launcher's programs, as the provider's lines say it: "CN=..., O=... until
// 2027-01-23", read from its Authenticode signature itself; "unsigned", or "an unreadable
// signature". SIGNER: that certificate, when there is one.
std::string ExeSignerPhrase(const std::string& exe, CertificateSummary& signer);

// Whether two launchers are one build: the same image once their Authenticode signatures are
// left out, signed by the same certificates (nested signatures too), or both unsigned. A build
// signed again, at another time or with a timestamp, is the same build.
bool SameBuild(const std::string& exe, const std::string& other);
