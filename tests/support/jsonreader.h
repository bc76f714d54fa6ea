#pragma once

// The JSON report of the command line read by an independent parser: python3's
// json module, run as a child process, checks the document's schema (keys,
// types, ISO 8601 times, no duplicate or unknown key) and prints its fields one
// per line, tab-separated, with every path and sum decoded back to its bytes
// (as hex):
//   format      FORMAT  VERSION  PROGRAM  PROGRAMVERSION
//   host        HOST
//   list        HEX
//   filters     FORCE-JSON  IGNORE-JSON
//   counts      listed=L dropped=D checked=C intact=I modified=M notFound=N errors=E malformedLines=S
//               malformedChecksums=K
//   exitStatus  N
//   failure     TEXT or -
//   runId       TEXT or -
//   entry       PATH-HEX  STATE  COMPUTED or -  SUM-HEX,SUM-HEX...  ERROR or -   (one per entry, in order)
//   intactByLinkTarget  PATH-HEX  (after the entry line of an entry so marked)
//   sorted      yes when the entries are in ascending byte order of their paths
//   listSignature  verified or unverified  FORM or -  SIGNER or -  REASON or -
//   unlisted    PATH-HEX  STATE  KIND  MODE  OWNER  SIZE  setuid|-  setgid|-  FILESBELOW|-  ERROR|-
//               (check --unlisted: one per finding, in order)
//   modeChange  PATH-HEX  EXPECTEDMODE  MODE  EXPECTEDOWNER  OWNER  (a list with modes: one per change)
//   unlistedSorted  yes when those are in ascending byte order of their paths

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

// The python3 to run: the system's when it has one; empty when none is found.
QString pythonPath();

struct JsonReading {
    bool ok = false; // python3 ran and found the document sound
    QByteArray problem; // what it said otherwise
    QByteArrayList lines;

    // The fields of the first line of that kind, without the kind, or empty.
    QByteArrayList field(const QByteArray &kind) const;
    // The fields of every entry line.
    QList<QByteArrayList> entries() const;
};

// Reads the report at path, or, with path "-", the given document.
JsonReading readJsonReport(const QByteArray &path, const QByteArray &document = QByteArray());
