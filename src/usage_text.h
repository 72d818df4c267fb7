// What -h prints: the forms of the command line and what each option
// does, in short; the manual page says the rest.
#ifndef DIRBAKE_USAGE_TEXT_H
#define DIRBAKE_USAGE_TEXT_H

namespace dirbake {

extern const char* const usage_text;

}  // namespace dirbake

#endif  // DIRBAKE_USAGE_TEXT_H
