#include "common/ErrorText.h"

#include "common/AppError.h"

QString errorText(const std::exception& error)
{
    if (auto* app = dynamic_cast<const AppError*>(&error))
        return app->message();
    return QString::fromUtf8(error.what());
}
