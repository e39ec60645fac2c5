// Kept apart from the splitting, which the provider's tool uses without a platform layer.
#include "launch_name.h"

#include "platform.h"

void ParseLaunchName(ConnectionSettings& settings) {
    const LaunchName name = SplitLaunchName(FileNameOfPath(OwnModulePath(), IsAnsiLeadByte));
    settings.profileKey = name.profileKey;
    settings.userName = name.userName;
    settings.password = name.password;
}
