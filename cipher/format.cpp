/*
 * Classifies leading bytes: under two or wrong magic is plain; a wrong third byte is an unknown
 * version.
 */
#include "cipher/format.h"

HeaderCheck checkHeader(const char* bytes, qint64 available)
{
    if (available < 2 || bytes[0] != kFileHeader[0] || bytes[1] != kFileHeader[1])
        return HeaderCheck::NotEncrypted;
    if (available < 3 || bytes[2] != kFileHeader[2])
        return HeaderCheck::UnrecognizedVersion;
    return HeaderCheck::Accepted;
}
