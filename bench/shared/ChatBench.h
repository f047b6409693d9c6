#pragma once

// What the window benchmarks share: the offscreen application, the count and
// rounds from the command line, and the chat windows' environment (the
// default skin, a private data folder, new preferences, no banners).

#include <QApplication>

#include <cstdio>

#include "TurnFeed.h"
#include "tests/chat/ChatFixture.h"

struct ChatBench {
    // argv: [count] [rounds].
    ChatBench(int &argc, char **argv, int defaultCount)
        : app(offscreen(argc), argv)
        , count(argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : defaultCount)
        , rounds(argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3)
    {
        ChatEnvironment::resetOptions();
    }

    // False, with a line on standard error, without the skin.
    bool isReady() const
    {
        if (!environment.skin.skin())
            std::fprintf(stderr, "the default skin is missing: run in build/bin\n");
        return environment.skin.skin() && count > 0 && rounds > 0;
    }

    // Both sides for the rounds, after one round of each that is not counted.
    TurnRounds run(
        const std::function<TurnFigures()> &figure, const std::function<TurnFigures()> &baseline) const
    {
        TurnRounds table;
        for (int r = -1; r < rounds; ++r) {
            const TurnFigures base = baseline();
            const TurnFigures measured = figure();
            if (r >= 0)
                table.add(measured, base);
        }
        return table;
    }

private:
    // The platform is chosen before the application exists.
    static int &offscreen(int &argc)
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return argc;
    }

public:
    QApplication app;
    ChatEnvironment environment;
    const int count;
    const int rounds;
};
