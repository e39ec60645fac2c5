#pragma once

#include "add_publisher.h"
#include "support_report.h"

// The publisher and the connection files of the build this program belongs to, as the build
// configured them.
Publisher ThisBuildPublisher();
BuildFacts ThisBuildFacts();
