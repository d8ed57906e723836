#include "common/SecureWipe.h"

#include <cstring>
#include <type_traits>

namespace {

// The whole allocation, capacity included: a string that once held a
// longer text keeps its bytes past the end. explicit_bzero is not left out
// by the optimiser although the memory is released right after.
template <typename String>
void wipe(String& secret) noexcept
{
    auto& d = secret.data_ptr();
    if (d.d_ptr() != nullptr && d.data() != nullptr) {
        using Char = std::remove_pointer_t<decltype(d.data())>;
        Char* begin = d.data() - d.freeSpaceAtBegin();
        explicit_bzero(begin, size_t(d.constAllocatedCapacity()) * sizeof(Char));
    }
    secret = String();
}

} // namespace

void secureWipe(QString& secret) noexcept
{
    wipe(secret);
}

void secureWipe(QByteArray& secret) noexcept
{
    wipe(secret);
}

QString secureCopy(const QString& secret)
{
    return QString(secret.constData(), secret.size());
}
