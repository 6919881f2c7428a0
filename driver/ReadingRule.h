#pragma once

#include <cstddef>

// The reading rule of surf list files written out as plainly as possible,
// one byte at a time and sharing nothing with the program's block reader,
// to check that reader against: an entry runs up to the next CR, LF or
// byte 0; after it one CR and then one LF are skipped if present; a byte 0
// ends the text. The suites use it with QByteArray and QList, the fuzzer
// with std::string and std::vector.
template <typename List, typename Bytes>
List entriesByTheRule(const Bytes &text)
{
    const auto size = static_cast<std::size_t>(text.size());
    const auto at = [&](std::size_t i) { return i < size ? text[i] : '\0'; };
    List entries;
    std::size_t i = 0;
    while (at(i) != '\0') {
        const std::size_t start = i;
        while (at(i) != '\r' && at(i) != '\n' && at(i) != '\0')
            ++i;
        entries.push_back(Bytes(text.data() + start, i - start));
        if (at(i) == '\r')
            ++i;
        if (at(i) == '\n')
            ++i;
    }
    return entries;
}
