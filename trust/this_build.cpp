#include "this_build.h"

#include "build_settings.h"
#include "connection_file/connection_file.h"
#include "launcher/product_profiles.h"
#include "trust_publisher.h"
#include "wide_text.h"

#include <initializer_list>

namespace {

std::wstring Ascii(const char* text) {
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

struct EarlierSignerRow {
    const char* sha1;
    const char* sha256;
    const char* notAfter;
    const char* subject;  // UTF-8
};

void AddFile(BuildFacts& build, const ProductProfile& row) {
    ConnectionSettings settings;
    settings.profileKey = row.alias;
    settings.displayName = row.displayName;
    settings.host = HostOf(row.endpoint);
    settings.port = row.port;
    const std::wstring name = WideFromCp1251(row.displayName) + L".rdp";
    const std::string content = ConnectionFileContent(settings);
    for (BuildFacts::ConnectionFile& file : build.files) {
        if (file.name == name) {
            file.contents.push_back(content);
            return;
        }
    }
    build.files.push_back(BuildFacts::ConnectionFile{name, {content}});
}

}  // namespace

Publisher ThisBuildPublisher() {
    return Publisher{WideFromUtf8(VORKA_TRUST_PUBLISHER), Ascii(VORKA_TRUST_SHA1), Ascii(VORKA_TRUST_SHA256),
                     std::string(VORKA_TRUST_CERTIFICATE, sizeof VORKA_TRUST_CERTIFICATE - 1)};
}

BuildFacts ThisBuildFacts() {
    const Publisher publisher = ThisBuildPublisher();
    BuildFacts build;
    build.version = Ascii(VORKA_VERSION);
    build.publisher = publisher.name;
    build.sha1 = publisher.sha1;
    build.sha256 = publisher.sha256;
    build.certificate = publisher.certificate;
    const std::initializer_list<EarlierSignerRow> earlier = VORKA_TRUST_EARLIER_SIGNERS;
    for (const EarlierSignerRow& row : earlier) {
        build.earlierSigners.push_back({Ascii(row.sha1), Ascii(row.sha256), Ascii(row.notAfter), WideFromUtf8(row.subject)});
    }
    for (const char* host : {VORKA_HOST_UA, VORKA_HOST_RU, VORKA_HOST_RU_ONLINE, VORKA_HOST_KZ, VORKA_HOST_KZ_ONLINE}) {
        build.hosts.push_back(Ascii(host));
    }
    for (std::size_t i = 0; i < ProfileCount; ++i) AddFile(build, ProfileTable[i]);
    AddFile(build, ProjectShortcutKz);
    AddFile(build, ProjectShortcutUa);
    return build;
}
