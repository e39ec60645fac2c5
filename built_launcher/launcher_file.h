#pragma once

#include <map>
#include <string>
#include <vector>

// What the provider's tools read from a built launcher (a 32-bit PE file) without running it.
// Every read is bounded by the file: a truncated, damaged or hostile file gives an answer, never
// a read past its end.

// Why the bytes are not a whole PE file ("no Windows program", "truncated: ..."), or "".
std::string PeFileProblem(const std::string& exe);

// The build record the launcher carries as its resource VORKA_BUILD (NAME=VALUE lines: version,
// servers, switches, signer), its servers ("host.NAME") as the launcher reads them, "" for one
// it cannot (RecordedServer). False when the file is no PE file or carries no record, that is,
// when it is not one of our launchers.
bool ReadBuildRecord(const std::string& exe, std::map<std::string, std::string>& record);

// Whether the file's certificate table (where an Authenticode signature lives) is set.
bool HasCertificateTable(const std::string& exe);

// The Authenticode signature (PKCS#7 SignedData, DER) of the file, or "" when it has none that
// lies within the file.
std::string AuthenticodeSignature(const std::string& exe);

// What the certificate table holds beyond the first entry's signature (where its DER ends,
// whatever the entry's length says) and its padding to eight bytes (zeros), as "N bytes after the signature", or "": data there is covered by no signature
// and read by nobody we know, so a table that holds any is doctored.
std::string DataAfterSignature(const std::string& exe);

// The file's bytes without its Authenticode signature, as the signature's own digest leaves it
// out: the checksum and the certificate table's directory entry zeroed and the table cut. Two
// signings of one build, at other times or by other signers, give the same image.
std::string ImageWithoutSignature(const std::string& exe);

// The lines that sign a connection file for HOST ("alternate full address", "signscope",
// "signature", each ending in CR LF) as a signed build stores them in the launcher's data, every
// such text the file holds.
std::vector<std::string> StoredSignatureLines(const std::string& exe, const std::string& host);

// NAME=VALUE lines (LF or CR LF) as a map; lines without "=" are skipped.
std::map<std::string, std::string> ParseKeyValues(const std::string& text);

// The whole file's bytes, or false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes);
