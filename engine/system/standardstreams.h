#pragma once

// Descriptors 0, 1 and 2 closed when the program starts (`prog <&-`) would be
// taken by the first files the program or its libraries open, which would
// then be read as standard input or get the messages meant for standard
// error. Called first thing in main, this opens /dev/null on each closed one
// and remembers which they were.
void openClosedStandardStreams();

// Whether descriptor fd (0, 1 or 2) was closed when the program started.
bool standardStreamWasClosed(int fd);
