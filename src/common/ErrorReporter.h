#pragma once

#include <QString>
#include <exception>

class UiServices;

// The application's default error handler: shows an error in a box and lets
// the program go on; what the database says besides (EngineError::detail())
// is the box's smaller text. A SilentStop is ignored.
class ErrorReporter {
public:
    explicit ErrorReporter(UiServices& ui) : m_ui(ui) {}

    void report(const std::exception& error) const;
    void reportMessage(const QString& message) const;

    // The message as the box shows it: a "." is added unless the text already
    // ends in "." or in a character that sorts before it.
    static QString boxText(const QString& message);

    // Runs fn, reporting whatever it throws. Returns false when it threw.
    template <typename Fn>
    bool guard(Fn&& fn) const
    {
        try {
            fn();
            return true;
        } catch (const std::exception& e) {
            report(e);
            return false;
        }
    }

private:
    UiServices& m_ui;
};
