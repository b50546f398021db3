// The activity feed: what a publisher puts on it reaches the subscriber in
// order, activity lines only through an open gate, alerts always.
#include "runtime/activity_feed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vltr;

std::vector<std::string> heard;

void hearActivity(int activityType, const std::string &text) {
  heard.push_back(std::to_string(activityType) + " " + text);
}

void hearAlert(const std::string &time, const std::string &title, const std::string &message) {
  heard.push_back("alert " + time + " " + title + " " + message);
}

// A subscriber that records what it hears; no subscriber and a closed gate
// afterwards, as before the service's start.
class FeedTest : public ::testing::Test {
protected:
  void SetUp() override {
    heard.clear();
    runtime::SubscribeToFeed({.activity = hearActivity, .alert = hearAlert});
  }
  void TearDown() override {
    runtime::SetActivityWanted(false);
    runtime::SubscribeToFeed({});
  }
};

TEST_F(FeedTest, ActivityLinesPassOnlyWhileTheGateIsOpen) {
  runtime::PublishActivity(runtime::kActivityWebServer, "closed");
  runtime::SetActivityWanted(true);
  EXPECT_TRUE(runtime::ActivityWanted());
  runtime::PublishActivity(runtime::kActivityWebServer, "first");
  runtime::PublishActivity(runtime::kActivityPrintQueueMonitor, "second");
  runtime::SetActivityWanted(false);
  runtime::PublishActivity(runtime::kActivityWebServer, "closed again");
  EXPECT_EQ(heard, (std::vector<std::string>{"13 first", "26 second"}));
}

TEST_F(FeedTest, AlertsPassWhetherOrNotActivityIsWanted) {
  runtime::PublishAlert("t1", "Printer Paused", "paused");
  runtime::SetActivityWanted(true);
  runtime::PublishActivity(runtime::kActivityAlertNotify, "line");
  runtime::PublishAlert("t2", "Printer Error", "error");
  EXPECT_EQ(heard, (std::vector<std::string>{"alert t1 Printer Paused paused", "12 line",
                                             "alert t2 Printer Error error"}));
}

TEST_F(FeedTest, WithoutASubscriberNothingIsDelivered) {
  runtime::SubscribeToFeed({});
  runtime::SetActivityWanted(true);
  runtime::PublishActivity(runtime::kActivityWebServer, "line");
  runtime::PublishAlert("t", "title", "message");
  EXPECT_TRUE(heard.empty());
}

} // namespace
