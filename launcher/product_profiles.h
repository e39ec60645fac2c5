#pragma once

#include "common/connection_settings.h"

#include <cstddef>

enum class ServerEndpoint { ServerUa, ServerRu, ServerRuOnline, ServerKz, ServerKzOnline };

// One edition of the product family as published on one terminal server.
struct ProductProfile {
    const char* key;  // the text before the first "$" of the launch name
    const char* displayName;  // Windows-1251; names the connection file
    const char* alias;  // the RemoteApp alias the server publishes
    ServerEndpoint endpoint;
    const char* port;
};

extern const ProductProfile ProfileTable[];
extern const std::size_t ProfileCount;

// Microsoft Project, published on the same servers: the extra connection file a build can ask
// for, on the Kazakh online server or the Ukrainian one. No launch name selects it (empty key).
extern const ProductProfile ProjectShortcutKz;
extern const ProductProfile ProjectShortcutUa;

// The host name of an endpoint, as set when the program was built.
const char* HostOf(ServerEndpoint endpoint);

// Every endpoint, in the order of the build settings.
extern const ServerEndpoint Endpoints[];
extern const std::size_t EndpointCount;

// The endpoint's name in the build record, whose line "host.NAME=..." names its server.
const char* EndpointName(ServerEndpoint endpoint);

// The server that the build record RECORD (NAME=VALUE lines ending in LF or CR LF) names for the
// endpoint: the value of its one line "host.NAME=", made of letters, digits, hyphens and dots.
// The launcher dials it and the provider's tools report it, so both read it here. "" when the
// record holds no such line, holds it twice or holds anything else there: a damaged record.
std::string RecordedServer(const std::string& record, ServerEndpoint endpoint);

// Whether the record names a server for every endpoint; the launcher dials nothing otherwise.
bool RecordNamesEveryServer(const std::string& record);

// Looks the profile key up in the table, byte for byte. On a match sets display name, alias (in
// place of the key), host (as built) and port and returns the row; otherwise leaves all four as
// they were and returns null. Whether a row matched shows in the display name being set too.
const ProductProfile* ResolveProfile(ConnectionSettings& settings);
