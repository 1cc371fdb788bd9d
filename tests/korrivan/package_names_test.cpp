// A user who imports the whole library names its classes without qualification;
// the schema's generated classes must not make those names ambiguous.
#include <gtest/gtest.h>

#include "korrivan/korrivan.hpp"

using namespace korrivan;

TEST(PackageNames, LibraryClassesAreUnambiguousUnderAUsingDirective)
{
    Event event;
    Command command;
    GatewayMessage* as_gateway = &event;
    HostMessage* as_host = &command;
    EXPECT_EQ(as_gateway->class_name(), "Event");
    EXPECT_EQ(as_host->class_name(), "Command");
    // The generated classes stay reachable through their own namespace.
    pb::Event raw;
    EXPECT_FALSE(raw.has_node_id());
}
