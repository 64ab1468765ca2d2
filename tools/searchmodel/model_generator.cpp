// Writes a search model file of seeded random weights, for tests and benchmarks.
//   larkspan-model-generator --out FILE [--layers N] [--heads N] [--intermediate N]
//                            [--max-positions N] [--seed N] [--vocab vocab.txt]
#include "SearchModelFile.h"

#include <QCoreApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

using namespace larkspan::searchmodel;

// Returns 2 for a missing --out or a bad number, 1 when a file cannot be read or written, and 0 on
// success. Numbers are checked before any file is opened.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a search model file of random weights."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("out"), QStringLiteral("Output file."), QStringLiteral("file")},
        {QStringLiteral("layers"), QStringLiteral("Encoder layers (default 1)."), QStringLiteral("n"),
         QStringLiteral("1")},
        {QStringLiteral("heads"), QStringLiteral("Attention heads (default 12)."), QStringLiteral("n"),
         QStringLiteral("12")},
        {QStringLiteral("intermediate"), QStringLiteral("Feed-forward width (default 64)."), QStringLiteral("n"),
         QStringLiteral("64")},
        {QStringLiteral("max-positions"), QStringLiteral("Position rows (default 64)."), QStringLiteral("n"),
         QStringLiteral("64")},
        {QStringLiteral("seed"), QStringLiteral("Random seed (default 1)."), QStringLiteral("n"), QStringLiteral("1")},
        {QStringLiteral("vocab"), QStringLiteral("Vocabulary file, one token a line (default: a small built-in one)."),
         QStringLiteral("file")},
    });
    // Ends the program itself on --help or an unknown option, so the code below sees a command
    // line that parsed.
    parser.process(app);
    if (!parser.isSet(QStringLiteral("out"))) {
        std::fprintf(stderr, "--out is required\n");
        return 2;
    }
    SyntheticOptions o;
    bool ok = true;
    // Notes a failure in ok instead of stopping, so the options can be read in a row and checked
    // once. An option that was not given yields its default text and takes the same path.
    auto number = [&](const char* name) {
        bool good = false;
        const qint64 v = parser.value(QLatin1String(name)).toLongLong(&good);
        if (!good || v < 0)
            ok = false;
        return v;
    };
    o.layers = number("layers");
    o.heads = number("heads");
    o.intermediate = number("intermediate");
    o.maxPositions = number("max-positions");
    // Parsed as a signed number first, so seeds run from 0 to 2^63 - 1.
    o.seed = uint64_t(number("seed"));
    // Zero layers pass, giving a model of embeddings alone; heads and intermediate must be at
    // least 1.
    if (!ok || o.heads < 1 || o.intermediate < 1) {
        std::fprintf(stderr, "invalid number\n");
        return 2;
    }
    if (parser.isSet(QStringLiteral("vocab"))) {
        QFile f(parser.value(QStringLiteral("vocab")));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read the vocabulary\n");
            return 1;
        }
        QString text = QString::fromUtf8(f.readAll());
        // Without this the final newline would add an empty token: "a\nb\n" must give two tokens,
        // not three. Just one newline goes, so a blank line before it still counts as a token and
        // keeps its id.
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        o.vocabulary = text.split(QLatin1Char('\n'));
    }
    QSaveFile out(parser.value(QStringLiteral("out")));
    // The model is built only once the output has opened. QSaveFile replaces the target at commit,
    // so a failure before that leaves an existing file as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(synthetic(o)) < 0 || !out.commit()) {
        std::fprintf(stderr, "cannot write the model file\n");
        return 1;
    }
    return 0;
}
