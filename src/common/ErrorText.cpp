/*
 * Chooses the text by the exception's dynamic type: an AppError's message first, what() only when
 * no cast matches.
 */
#include "common/ErrorText.h"

#include "common/AppError.h"

#include <new>

QString errorText(const std::exception& error)
{
    if (auto* app = dynamic_cast<const AppError*>(&error))
        return app->message();
    // what() would read "std::bad_alloc".
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QStringLiteral("Out of memory");
    return QString::fromUtf8(error.what());
}
