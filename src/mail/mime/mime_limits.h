#pragma once
// Limits that keep the conversion of hostile mail bounded in time and memory.
//
// GMime builds its whole tree in memory and has costs that grow faster than the input:
// about 1.3 KB and 11 us per MIME part, about 500 bytes per header field (so a block of
// tiny headers costs 60 times its size), a boundary check of every line that begins with
// "--" against every enclosing multipart (lines x depth), three copies of a header field
// while it is being read, and a recursive reader of address groups that overflows the
// stack at some tens of thousands of nested "name:" groups. Of a raw message that exceeds
// a limit below, only what comes before the part where the limit is passed is handed to
// the parser: its header fields and the parts before it are read as usual, and the rest is
// kept unread as one attachment (as Dovecot does). Only a message whose own header block
// passes a limit (or whose parse is stopped) is shown in the unreadable form: its raw text,
// so that nothing the server sent is hidden.
//
// Everything else is linear in the input: a single line of hundreds of megabytes in a
// body costs one pass, and decoded text is cut at `maxBodyBytes`.
//
// The defaults sit far above real mail: real messages have tens of parts, a few hundred
// header fields, nesting depth below 10 and header fields below 100 KB.

#include <QtGlobal>

namespace corvane {

struct MimeLimits {
    /// Lines that begin with "--". Every MIME part starts after such a line, so this bounds
    /// the number of parts the parser can create (20,000 parts cost about 26 MB).
    qint64 maxBoundaryLines = 20'000;
    /// Header fields that declare a multipart type. Nesting cannot be deeper than this.
    qint64 maxMultipartFields = 1'000;
    /// Boundary lines times multipart declarations: an upper bound of the parser's
    /// boundary comparisons (4 million take about 50 ms).
    qint64 maxBoundaryWork = 4'000'000;
    /// One header field including its folded continuation lines. Anything in a block that
    /// could be a header block (see structure_scan.h) that looks like a header field (a
    /// name, optional blanks and a colon at the start of a line) counts.
    qint64 maxHeaderFieldBytes = 1 << 20;
    /// Colons in one address field (From, To, Cc, ...): each nested group needs one.
    qint64 maxAddressFieldColons = 1'000;
    /// Header fields of the whole message, all parts and embedded messages included.
    qint64 maxHeaderFields = 20'000;
    /// Bytes of all header fields together.
    qint64 maxHeaderBytes = 8 << 20;
    /// UTF-8 bytes of a converted body (and of the raw text shown for an unreadable
    /// message). Longer text is cut and a notice appended. Equal to the size limit of one
    /// stored message, which a longer body would exceed on its own.
    qint64 maxBodyBytes = 15'728'640;
};

} // namespace corvane
