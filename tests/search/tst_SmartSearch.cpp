/*
 * Checks how a query is cut into lower-case letter words and how words of more than three letters
 * are widened with their neighbours from an embedding. The fake embedding holds neighbours with
 * their distances and records the words it is asked for.
 */
#include "fakes/FakeWordEmbedding.h"
#include "search/SmartSearch.h"

#include <gtest/gtest.h>

using namespace larkspan;

TEST(SmartSearch, NeighboursOfLongWordsBelowTheDistance)
{
    test::FakeWordEmbedding e;
    e.table["invoice"] = {{"bill", 0.3}, {"receipt", 0.5}, {"sales slip", 0.2}, {"statement", 1.0}, {"quote", 0.9}};
    e.table["payment"] = {{"receipt", 0.4}, {"Zahlung", 0.6}, {"invoice", 0.7}};
    e.table["tax"] = {{"duty", 0.1}};
    // Sorted by scalar values (upper case first), no duplicates, no two-word neighbours, none at the
    // maximum distance, and a neighbour equal to a query word stays.
    EXPECT_EQ(SmartSearch::relatedTerms("Invoice PAYMENT tax", 5, 1.0, &e),
              QStringList({"Zahlung", "bill", "invoice", "quote", "receipt"}));
    EXPECT_FALSE(e.asked.contains("tax")) << "words of 3 letters are not looked up";
    // "sales slip" is the nearest at 0.2, but as two words it takes neither of the two places.
    EXPECT_EQ(SmartSearch::relatedTerms("invoice", 2, 1.0, &e), QStringList({"bill", "receipt"}));
    EXPECT_TRUE(SmartSearch::relatedTerms("tax fee", 5, 1.0, &e).isEmpty());
    EXPECT_TRUE(SmartSearch::relatedTerms("invoice", 5, 1.0, nullptr).isEmpty());
}

TEST(SmartSearch, LettersOnlyMakeWords)
{
    EXPECT_EQ(SmartSearch::letterWords("e-mail it's abc123def Ünïcode"),
              QStringList({"e", "mail", "it", "s", "abc", "def", QString::fromUtf8("ünïcode")}));
    test::FakeWordEmbedding e;
    e.table["mail"] = {{"post", 0.2}};
    EXPECT_EQ(SmartSearch::relatedTerms("e-mail", 5, 1.0, &e), QStringList({"post"}));
    // The hyphen splits off the single letter e, which is too short to be looked up.
    EXPECT_EQ(e.asked, QStringList({"mail"}));
}
