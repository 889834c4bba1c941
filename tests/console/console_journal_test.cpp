/*
 * Checks how a journal of numbered events answers a reader that asks what follows a given id: the
 * later events still kept, an empty list when nothing is newer, or no value when the gap cannot be
 * filled. The tests build their own journal with a run prefix, publish into it, then ask through
 * After or AfterNumber, and mostly compare event numbers instead of contents.
 */
#include "console/console_journal.h"

#include <gtest/gtest.h>

namespace {

// An absent answer and an empty one both give an empty vector, so a test that must tell them apart
// also looks at has_value().
std::vector<std::uint64_t> Numbers(const std::optional<std::vector<const TConsoleEvent*>>& events) {
  std::vector<std::uint64_t> numbers;
  if (events)
    for (const TConsoleEvent* event : *events) numbers.push_back(event->fNumber);
  return numbers;
}

TEST(ConsoleJournalTest, ResumesAfterTheLastEventSeenOfThisRunOnly) {
  TConsoleJournal journal("run1");
  for (int i = 0; i < 5; ++i) journal.Publish("log", "{}");
  EXPECT_EQ(Numbers(journal.After("run1-3")), (std::vector<std::uint64_t>{4, 5}));
  EXPECT_EQ(Numbers(journal.After("run1-5")), std::vector<std::uint64_t>{});
  EXPECT_TRUE(journal.After("run1-5").has_value());
  // The last number published is 5, so run1-6 is refused instead of being answered with an empty
  // list. In run1-3junk the valid number does not excuse the text after it.
  for (const char* id : {"run2-3", "run1-6", "run1-", "run1-x", "", "run1-3junk"})
    EXPECT_FALSE(journal.After(id).has_value()) << id;
}

TEST(ConsoleJournalTest, APageThatComesBackTooLateCannotResume) {
  TConsoleJournal journal("r");
  for (std::size_t i = 0; i < TConsoleJournal::CONST_MAX_EVENTS + 10; ++i) journal.Publish("log", "{}");
  // With ten events more than the cap, at least numbers 1 to 10 are gone, and a reader at 5 would
  // need number 6.
  EXPECT_FALSE(journal.AfterNumber(5).has_value());
  EXPECT_EQ(Numbers(journal.AfterNumber(journal.LastNumber() - 2)).size(), 2u);
  // The byte cap holds too: one huge event pushes the older ones out.
  journal.Publish("log", std::string(TConsoleJournal::CONST_MAX_BYTES, 'x'));
  // Two back would need the event before the huge one. One back needs only the huge one, kept
  // although its data alone reaches the cap.
  EXPECT_FALSE(journal.AfterNumber(journal.LastNumber() - 2).has_value());
  EXPECT_EQ(Numbers(journal.AfterNumber(journal.LastNumber() - 1)).size(), 1u);
}

TEST(ConsoleJournalTest, AfterForgettingNoEarlierIdCanBeResumedFrom) {
  TConsoleJournal journal("r");
  journal.Publish("log", "{}");
  const std::string seen = journal.IdOf(journal.LastNumber());
  ASSERT_TRUE(journal.After(seen).has_value());
  journal.Forget();
  EXPECT_FALSE(journal.After(seen).has_value());
  journal.Publish("log", "{}");
  EXPECT_EQ(Numbers(journal.AfterNumber(journal.LastNumber() - 1)).size(), 1u);
}

TEST(ConsoleJournalTest, WireTextIsOneServerSentEvent) {
  TConsoleJournal journal("ab");
  const TConsoleEvent& event = journal.Publish("trace", "{\"ops\":[]}");
  EXPECT_EQ(journal.WireText(event), "id: ab-1\nevent: trace\ndata: {\"ops\":[]}\n\n");
}

}  // namespace
