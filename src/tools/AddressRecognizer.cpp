/*
 * Scans tokenised text from left to right for US street addresses and returns their ranges. find()
 * offers number tokens to the parser, which reads a house number, then the street's name and kind,
 * and after that tries a unit and a city, state and ZIP code. The first two steps decide whether
 * there is an address; the later ones can merely move its end further on. Helpers that take an
 * index by reference leave it alone on failure, so a failed optional part costs no tokens. The
 * scan resumes behind a match, so matches don't overlap.
 */
#include "tools/AddressRecognizer.h"

#include "tools/TextScan.h"

#include <QSet>

#include <optional>

using namespace Qt::StringLiterals;

namespace larkspan::AddressRecognizer {

namespace {

using TextScan::Token;

const QSet<QString>& streetKinds()
{
    static const QSet<QString> kinds = {
        u"street"_s,   u"st"_s,    u"avenue"_s, u"ave"_s,   u"av"_s,      u"road"_s,     u"rd"_s,      u"boulevard"_s,
        u"blvd"_s,     u"lane"_s,  u"ln"_s,     u"drive"_s, u"dr"_s,      u"way"_s,      u"court"_s,   u"ct"_s,
        u"place"_s,    u"pl"_s,    u"square"_s, u"sq"_s,    u"terrace"_s, u"ter"_s,      u"parkway"_s, u"pkwy"_s,
        u"highway"_s,  u"hwy"_s,   u"circle"_s, u"cir"_s,   u"plaza"_s,   u"alley"_s,    u"trail"_s,   u"trl"_s,
        u"crescent"_s, u"close"_s, u"row"_s,    u"loop"_s,  u"pike"_s,    u"broadway"_s,
    };
    return kinds;
}

const QSet<QString>& directions()
{
    static const QSet<QString> set = {u"n"_s,  u"s"_s,  u"e"_s,     u"w"_s,     u"ne"_s,   u"nw"_s,
                                      u"se"_s, u"sw"_s, u"north"_s, u"south"_s, u"east"_s, u"west"_s};
    return set;
}

const QSet<QString>& unitWords()
{
    static const QSet<QString> set = {u"apt"_s,   u"apartment"_s, u"suite"_s, u"ste"_s, u"unit"_s,
                                      u"floor"_s, u"fl"_s,        u"room"_s,  u"rm"_s};
    return set;
}

// Compared with the token's text as written, not its lower-case form, so that the words "in", "or"
// and "me" don't pass for states.
const QSet<QString>& states()
{
    static const QSet<QString> set = {
        u"AL"_s, u"AK"_s, u"AZ"_s, u"AR"_s, u"CA"_s, u"CO"_s, u"CT"_s, u"DE"_s, u"FL"_s, u"GA"_s, u"HI"_s,
        u"ID"_s, u"IL"_s, u"IN"_s, u"IA"_s, u"KS"_s, u"KY"_s, u"LA"_s, u"ME"_s, u"MD"_s, u"MA"_s, u"MI"_s,
        u"MN"_s, u"MS"_s, u"MO"_s, u"MT"_s, u"NE"_s, u"NV"_s, u"NH"_s, u"NJ"_s, u"NM"_s, u"NY"_s, u"NC"_s,
        u"ND"_s, u"OH"_s, u"OK"_s, u"OR"_s, u"PA"_s, u"RI"_s, u"SC"_s, u"SD"_s, u"TN"_s, u"TX"_s, u"UT"_s,
        u"VT"_s, u"VA"_s, u"WA"_s, u"WV"_s, u"WI"_s, u"WY"_s, u"DC"_s, u"PR"_s,
    };
    return set;
}

// Holds a reference to the tokens, so the vector must outlive the parser.
class Parser {
public:
    explicit Parser(const std::vector<Token>& tokens) : m_tokens(tokens) { }

    // An address starting at token `p`; on success `end` is one past its last token.
    bool address(size_t p, size_t& end) const
    {
        size_t i = p;
        if (!houseNumber(i))
            return false;
        // The street's name: up to five capitalised words or ordinals, then its kind.
        int nameWords = 0;
        // Stays 0 until a kind is found; 0 can't be a real end because a house number comes first.
        size_t kindEnd = 0;
        for (int k = 0; k < 6 && token(i); ++k) {
            const Token& t = *token(i);
            // A kind word needs a name before it: in "12 Court Street", "Court" comes first and so
            // counts as a name word, and "Street" then ends the name. The capital keeps ordinary
            // words such as "way" or "close" from ending it.
            if (t.isWord() && streetKinds().contains(t.lower) && nameWords > 0 && t.text[0].isUpper()) {
                size_t j = i + 1;
                if (at(j, u".") && adjacent(j))
                    ++j;
                kindEnd = j;
                // "Park Avenue South"
                if (token(j) && token(j)->isWord() && directions().contains(token(j)->lower)
                    && token(j)->text[0].isUpper())
                    kindEnd = j + 1;
                break;
            }
            if (t.isWord() && t.text[0].isUpper()) {
                ++nameWords;
                ++i;
            } else if (t.isNumber() && t.text.size() <= 3 && token(i + 1) && adjacent(i + 1)
                       && (at(i + 1, u"st") || at(i + 1, u"nd") || at(i + 1, u"rd") || at(i + 1, u"th"))) {
                ++nameWords;
                i += 2;
            } else {
                break;
            }
        }
        if (!kindEnd)
            return false;
        i = kindEnd;
        end = i;
        // A unit: ", Suite 200", "Apt 4B", "#12"
        {
            // Works on a copy of the index, so that a comma not followed by a unit is still there
            // for the city step below.
            size_t j = i;
            if (at(j, u","))
                ++j;
            if (unit(j)) {
                i = j;
                end = i;
            }
        }
        // The city, state and ZIP code, after a comma or a line break.
        size_t j = i;
        // From here on a missing part returns true with `end` still behind the street or unit,
        // since the address is complete without a city. "1 Main St, Springfield is nice" therefore
        // matches "1 Main St".
        if (at(j, u",") || (token(j) && token(j)->kind == Token::Kind::newline))
            ++j;
        else
            return true;
        int cityWords = 0;
        // A state code also looks like a capitalised word, so the loop must stop at one; otherwise
        // "Springfield IL" would lose its state to the city.
        while (cityWords < 4 && token(j) && token(j)->isWord() && token(j)->text[0].isUpper()
               && !(token(j)->text.size() == 2 && states().contains(token(j)->text))) {
            ++cityWords;
            ++j;
        }
        if (cityWords == 0)
            return true;
        if (at(j, u","))
            ++j;
        if (!(token(j) && token(j)->isWord() && states().contains(token(j)->text)))
            return true;
        ++j;
        // The ZIP code is optional. Four more digits count when hyphen and digits touch it:
        // "62701-1234" is taken whole, "62701 - 1234" up to "62701".
        if (token(j) && token(j)->isNumber() && token(j)->text.size() == 5) {
            ++j;
            if (at(j, u"-") && adjacent(j) && token(j + 1) && token(j + 1)->isNumber() && token(j + 1)->text.size() == 4
                && adjacent(j + 1))
                j += 2;
        }
        end = j;
        return true;
    }

private:
    const std::vector<Token>& m_tokens;

    const Token* token(size_t i) const { return i < m_tokens.size() ? &m_tokens[i] : nullptr; }
    bool at(size_t i, QStringView lower) const { return token(i) && token(i)->lower == lower; }
    bool adjacent(size_t i) const { return token(i) && !token(i)->spaceBefore; }

    bool houseNumber(size_t& i) const
    {
        const Token* t = token(i);
        if (!t || !t->isNumber() || t->text.size() > 6 || t->text.startsWith(u'0'))
            return false;
        // Not the end of a longer number ("1,250 Main" or "3.5 Street")
        if (i > 0 && adjacent(i) && token(i - 1)->kind == Token::Kind::punctuation)
            return false;
        ++i;
        // "221B", "12-14"
        if (token(i) && adjacent(i) && token(i)->isWord() && token(i)->text.size() == 1)
            ++i;
        else if (at(i, u"-") && adjacent(i) && token(i + 1) && token(i + 1)->isNumber() && adjacent(i + 1))
            i += 2;
        return true;
    }

    // Reads a "#" or a unit word with an optional full stop and "#", then a number or a word of up
    // to two letters. "Apt. #4B" is taken as "Apt", ".", "#", "4" and "B".
    bool unit(size_t& j) const
    {
        size_t k = j;
        if (at(k, u"#")) {
            ++k;
        } else if (token(k) && token(k)->isWord() && unitWords().contains(token(k)->lower)) {
            ++k;
            if (at(k, u".") && adjacent(k))
                ++k;
            if (at(k, u"#"))
                ++k;
        } else {
            return false;
        }
        const Token* t = token(k);
        if (!t || !(t->isNumber() || (t->isWord() && t->text.size() <= 2)))
            return false;
        ++k;
        if (t->isNumber() && token(k) && adjacent(k) && token(k)->isWord() && token(k)->text.size() == 1)
            ++k;
        j = k;
        return true;
    }
};

} // namespace

std::vector<Match> find(const QString& text)
{
    const std::vector<Token> tokens = TextScan::tokenize(text);
    Parser parser(tokens);
    std::vector<Match> out;
    // A failed start moves on by a single token, so a number inside the rejected stretch still
    // gets its turn: "5 of 12 Main St" fails at "5" and matches at "12".
    for (size_t i = 0; i < tokens.size();) {
        size_t end = i;
        if (tokens[i].isNumber() && parser.address(i, end) && end > i) {
            out.push_back({tokens[i].start, tokens[end - 1].end});
            i = end;
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace larkspan::AddressRecognizer
