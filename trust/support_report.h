#pragma once

#include "policy_registry.h"
#include "system_facts.h"

#include <string>
#include <vector>

// The report for the provider's support desk: what this PC does with this build's connection
// files, and why. Every finding comes with a line on what the customer sees and what fixes it.

// What this build is: its publisher and the files its launcher writes.
struct BuildFacts {
    std::wstring version;
    std::wstring publisher;
    std::wstring sha1, sha256;  // upper-case hex; empty in an unsigned build
    std::string certificate;  // DER
    // The certificates earlier builds of this clone signed connection files with.
    struct EarlierSigner {
        std::wstring sha1, sha256;  // upper-case hex
        std::wstring notAfter;  // as openssl prints it: "Dec 18 10:00:00 2027 GMT"
        std::wstring subject;
    };
    std::vector<EarlierSigner> earlierSigners;
    std::vector<std::wstring> hosts;  // this build's servers
    struct ConnectionFile {
        std::wstring name;  // "<display name>.rdp"
        std::vector<std::string> contents;  // every content this build writes under that name
    };
    std::vector<ConnectionFile> files;
};

// A policy value as found: absent, a DWORD, or of another type.
struct PolicyValue {
    bool present = false;
    unsigned type = 0;
    unsigned long number = 0;  // for a DWORD
    std::wstring text;  // for REG_SZ
};

struct ScopePolicies {
    PolicyValue allowUnsigned, allowSigned, thumbprints, warningDialogVersion;
    PolicyValue disableSha1;  // DisableSHA1CertThumbprints
};

struct FoundConnectionFile {
    std::wstring name;
    FileRead read = FileRead::Read;  // TooLarge or Unreadable: not read, and nothing below is known
    unsigned long long size = 0;
    bool asBuilt = false;  // byte for byte a content this build writes
    bool carriesSignature = false;
    std::wstring signatureProblem;  // why the signature does not verify; "" when it does
    SignatureCheck signature;
};

struct ReportFacts {
    SystemVersion version;
    std::wstring productName, editionId, displayVersion;
    unsigned ansiCodePage = 0, oemCodePage = 0;
    std::wstring mstscVersion, mstscaxVersion;
    ScopePolicies machine, user;
    ChainCheck publisherChain;  // this build's publisher's certificate, as this PC's chain engine sees it now
    bool publisherSelfIssued = false;  // a self-issued end entity, which /add makes a trusted root; else a CA issued it
    PolicyValue credentialGuardPolicy, credentialGuardLsa;  // LsaCfgFlags: policy, and the LSA's own
    bool credentialGuardRuns = false;
    unsigned credentialError = 0;
    std::vector<StoredCredential> credentials;  // TERMSRV/* only
    DesktopFolder desktop;
    std::vector<FoundConnectionFile> files;
};

// Reads everything the report shows.
ReportFacts CollectReportFacts(const BuildFacts& build);

// The report's text, lines separated by CR LF.
std::wstring ReportText(const ReportFacts& facts, const BuildFacts& build);
