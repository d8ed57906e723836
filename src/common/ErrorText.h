#pragma once

#include <QString>

#include <exception>

// The text an error shows: an AppError's own message, otherwise what() read
// as UTF-8.
QString errorText(const std::exception& error);
