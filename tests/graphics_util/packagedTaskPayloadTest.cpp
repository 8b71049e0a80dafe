#include "graphics/ui/graphics_util/packagedTaskPayload.hh"

#include <stdexcept>

#include <boost/shared_ptr.hpp>

#include "runtimeFixture.hh"

namespace qvtest {
namespace {

using graphics_util::PackagedTaskPayload;

PackagedTaskPayload payloadOf(boost::function<void()> func) {
    return PackagedTaskPayload(std::move(func), nullptr, nullptr, "packaged_task", "test");
}

TEST(PackagedTaskPayloadTest, EmptyFunctionIsRefused) {
    EXPECT_EQ(outcomeOf([] { payloadOf(boost::function<void()>()); }), "std::invalid_argument: func cannot be empty.");
}

// The host reads the work's outcome from what execute hands back: a future
// that is already done once the function returned, and nothing at all when
// the function threw (the exception leaves execute as it was thrown).
TEST(PackagedTaskPayloadTest, ExecuteRunsTheFunctionOnceAndHandsBackADoneFuture) {
    int runs = 0;
    PackagedTaskPayload ok = payloadOf([&] { ++runs; });
    boost::any value = ok.execute();
    EXPECT_EQ(runs, 1);
    auto* done = boost::any_cast<boost::shared_ptr<boost::future<void>>>(&value);
    ASSERT_NE(done, nullptr) << "execute returned " << value.type().name();
    ASSERT_TRUE(*done);
    EXPECT_TRUE((*done)->is_ready());
    EXPECT_FALSE((*done)->has_exception());

    PackagedTaskPayload throwing = payloadOf([&] {
        ++runs;
        throw CallbackFailure("from the work");
    });
    EXPECT_EQ(outcomeOf([&] { throwing.execute(); }), "qvtest::CallbackFailure: from the work");
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace qvtest
