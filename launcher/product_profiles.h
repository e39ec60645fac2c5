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

// Looks the profile key up in the table, byte for byte. On a match sets display name, alias (in
// place of the key), host and port; otherwise leaves all four as they were. Whether a row
// matched shows in the display name being set.
void ResolveProfile(ConnectionSettings& settings);
