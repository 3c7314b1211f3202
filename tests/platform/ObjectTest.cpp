#include "platform/Object.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

using platform::Raise;
using platform::LifeToken;
using platform::LifeWatch;
using platform::TObject;

namespace {

using TTextEvent = std::function<void(TObject* Sender, const std::string& Text)>;

class TSender : public TObject {
public:
    TTextEvent OnText;
};

// Read by handlers after they freed their sender: nothing of the handler's
// own captures may be touched then, so what they report goes here.
std::weak_ptr<int> gCanary;
std::optional<bool> gCanaryAliveAfterFree;

} // namespace

TEST(RaiseTest, CallsAnAssignedHandlerWithTheSenderFirstAndSkipsAnUnassignedOne)
{
    TSender sender;
    EXPECT_TRUE(Raise(sender.OnText, &sender, std::string("unheard"))) << "an unassigned event is skipped";

    TObject* seenSender = nullptr;
    std::string seenText;
    sender.OnText = [&](TObject* Sender, const std::string& Text) {
        seenSender = Sender;
        seenText = Text;
    };
    EXPECT_TRUE(Raise(sender.OnText, &sender, std::string("hello")));
    EXPECT_EQ(seenSender, &sender);
    EXPECT_EQ(seenText, "hello");
}

TEST(RaiseTest, TellsWhetherTheSenderOutlivedItsHandler)
{
    auto* sender = new TSender;
    sender->OnText = [](TObject* Sender, const std::string&) { delete static_cast<TSender*>(Sender); };
    EXPECT_FALSE(Raise(sender->OnText, sender, std::string("bye"))) << "the handler freed its sender";

    TSender kept;
    kept.OnText = [](TObject*, const std::string&) {};
    EXPECT_TRUE(Raise(kept.OnText, &kept, std::string("stay")));
}

// A handler that frees its sender frees the event it is stored in: it must
// still run to its end from what Raise holds, not from the freed event.
TEST(RaiseTest, AHandlerThatFreesItsSenderKeepsRunningFromACopy)
{
    auto canary = std::make_shared<int>(7);
    gCanary = canary;
    gCanaryAliveAfterFree.reset();
    auto* sender = new TSender;
    sender->OnText = [canary = std::move(canary)](TObject* Sender, const std::string&) {
        delete static_cast<TSender*>(Sender);
        gCanaryAliveAfterFree = !gCanary.expired();
    };
    EXPECT_FALSE(Raise(sender->OnText, sender, std::string("bye")));
    ASSERT_TRUE(gCanaryAliveAfterFree.has_value());
    EXPECT_TRUE(*gCanaryAliveAfterFree) << "the handler's captures were freed while it ran";
    EXPECT_TRUE(gCanary.expired()) << "the copy is released once the handler returns";
}

TEST(LifeTokenTest, AWatchExpiresWithItsTokenAndOnlyThen)
{
    std::optional<LifeToken> token;
    token.emplace();
    const LifeWatch watch = token->Watch();
    const LifeWatch second = token->Watch();
    EXPECT_TRUE(watch.Alive());
    token.reset();
    EXPECT_FALSE(watch.Alive());
    EXPECT_FALSE(second.Alive());

    LifeToken other;
    EXPECT_TRUE(other.Watch().Alive()) << "each token lives on its own";
}
