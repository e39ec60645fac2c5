// The connection file as a real Remote Desktop client reads it: FreeRDP's own parser turns the
// file's bytes into the client's settings for every profile.
#include "connection_file/connection_file.h"
#include "launcher/product_profiles.h"

#include <freerdp/client/file.h>
#include <freerdp/settings.h>

#include <gtest/gtest.h>

namespace {

// Each profile goes through ResolveProfile and ConnectionFileContent into FreeRDP's parser, and
// the parsed settings are compared with the ConnectionSettings the text was made from. A compared
// value that the parser drops or reads differently therefore shows up under the profile's key.
TEST(ConnectionFileInARealClient, EveryProfileConnectsToItsRemoteApp) {
    for (std::size_t i = 0; i < ProfileCount; ++i) {
        ConnectionSettings connection;
        connection.profileKey = ProfileTable[i].key;
        ResolveProfile(connection);
        const std::string content = ConnectionFileContent(connection);

        rdpFile* file = freerdp_client_rdp_file_new();
        rdpSettings* settings = freerdp_settings_new(0);
        // Fatal checks, because the calls after them work on both objects.
        ASSERT_TRUE(file && settings);
        ASSERT_TRUE(freerdp_client_parse_rdp_file_buffer(file, reinterpret_cast<const BYTE*>(content.data()), content.size()));
        ASSERT_TRUE(freerdp_client_populate_settings_from_rdp_file(file, settings));

        // Read after ResolveProfile, so it is the key as resolved; key keeps the table's spelling
        // and only labels failures.
        const std::string alias = connection.profileKey;
        const std::string key = ProfileTable[i].key;
        EXPECT_STREQ(freerdp_settings_get_string(settings, FreeRDP_ServerHostname), connection.host.c_str()) << key;
        // The port is text in ConnectionSettings and a number in the client.
        EXPECT_EQ(freerdp_settings_get_uint32(settings, FreeRDP_ServerPort), std::stoul(connection.port)) << key;
        EXPECT_TRUE(freerdp_settings_get_bool(settings, FreeRDP_RemoteApplicationMode)) << key;
        // The leading bars mark a published application's alias rather than the path of a program.
        EXPECT_STREQ(freerdp_settings_get_string(settings, FreeRDP_RemoteApplicationProgram), ("||" + alias).c_str()) << key;
        EXPECT_STREQ(freerdp_settings_get_string(settings, FreeRDP_AlternateShell), ("||" + alias).c_str()) << key;
        EXPECT_STREQ(freerdp_settings_get_string(settings, FreeRDP_RemoteApplicationName), alias.c_str()) << key;
        EXPECT_EQ(freerdp_settings_get_uint32(settings, FreeRDP_AuthenticationLevel), 2u) << key;

        freerdp_settings_free(settings);
        freerdp_client_rdp_file_free(file);
    }
}

}  // namespace
