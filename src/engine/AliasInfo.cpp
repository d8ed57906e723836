/*
 * Looks up one value among an alias's name=value parameter lines.
 */
#include "engine/AliasInfo.h"

#include "engine/ParamLines.h"

QString AliasInfo::param(const QString& key) const
{
    return ParamLines::value(params, key);
}
