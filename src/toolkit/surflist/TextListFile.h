#pragma once

#include "SurfList.h"

class QString;

namespace toolkit {

// Cuts 8-bit text into surf list entries as it arrives, block by block.
// An entry runs up to the next CR, LF or byte 0; after it one CR and then
// one LF are skipped if present. So CR LF, a lone CR and a lone LF each end
// one entry, LF CR ends two. A line end at the very end adds no empty entry,
// and the first byte 0 ends the text. Blocks may be cut anywhere, even
// between the CR and the LF of one line end.
class TextListReader final
{
public:
    // Returns false once the text has ended at a byte 0; any further
    // blocks are ignored.
    bool feed(QByteArrayView block);
    // Room for this many bytes of entries, to avoid regrowing the buffer.
    void reserve(qsizetype bytes);
    // Hands over the entries read so far and starts a new, empty text.
    SurfList finish();

private:
    enum class State { LineStart, InLine, AfterCr, Ended };

    SurfList m_list;
    State m_state = State::LineStart;
};

SurfList parseTextList(QByteArrayView text);

// Raises "Cannot open file %s" when the file is not a regular file or
// cannot be opened or read, "Not enough memory to load file %s" when its
// entries do not fit in memory; nothing partly read is returned.
SurfList readTextListFile(const QString &fileName);

// Each entry's bytes followed by CR LF. The target is replaced only once
// the new content is complete: "Cannot create file %s" when it cannot be
// created or is not a regular file, "Stream write error" when writing
// fails, and in both cases the old file stays as it was. A symbolic link
// is kept and the file it points to is replaced.
void writeTextListFile(const QString &fileName, const SurfList &list);

} // namespace toolkit
