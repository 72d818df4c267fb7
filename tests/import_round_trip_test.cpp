// The import proven on the real server: gophernicus serves each fixture's
// folder with its gophermap, dirbake imports the map and compiles the menu,
// and gophernicus serves the folder again with the cache as its map. The
// two listings must be the same line by line, info lines by their text,
// but for the lines the fixture names, each of which the import reported.
//
// Without gophernicus the tests are skipped, unless DIRBAKE_REQUIRE_TOOLS=1
// (as in CI), which makes that a failure. The user's folder needs
// nss_wrapper, which stands in an account of the test's own.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "interop_support.h"
#include "program_runner.h"

// Serves a small site twice with a real gopher server and compares the replies, once for each
// entry of a table. `served` runs the server for one request and returns its raw reply, and
// `compared_lines` brings the reply to a form in which both listings can match. Between the two
// requests the test runs the import, a check and a compile, which hand on their results as files
// in the imported folder, so the order of the steps is fixed. `take_out` then strikes the
// differences an entry declares, and what is left must be equal in content and order. The request
// and reply files have fixed names and are overwritten by each request.
extern char** environ;

namespace {

using dirbake::testing::crlf_lines;
using dirbake::testing::installed_program;
using dirbake::testing::program_result;
using dirbake::testing::read_file;
using dirbake::testing::scratch_directory;
using dirbake::testing::write_file;

// Host and port go both to the server and to the import, so that an item without a host of its own
// gets the same one in both listings. The expected lines in the table spell out my.host and 7070,
// and have to change along with these.
const std::string server_host = "my.host";
const std::string server_port = "7070";
// The account of a user's folder: gophernicus serves ~USER only from 500 up.
const std::string user_name = "tilde";

// An info line as gophernicus makes it from text, "iTEXT\t\tnull.host\t1",
// and as it sends one of the cache, "iTEXT\ti\t\t0", is its text alone.
std::string compared(const std::string& line) {
  // The first tab ends the text. In "iHello\t\tnull.host\t1" it is at 6, so the text is the 5
  // bytes from 1, and the result is "info: Hello".
  const std::size_t tab = line.find('\t');
  // The test for an empty line comes first, as it guards the look at line[0]. Lines of other
  // types, and an "i" line without a tab, stay as they are.
  if (line.empty() || line[0] != 'i' || tab == std::string::npos) {
    return line;
  }
  const std::string rest = line.substr(tab);
  // The rest has to match in full. An info line with any other selector, host or port keeps all
  // its fields, so a difference in them still shows in the comparison.
  if (rest == "\t\tnull.host\t1" || rest == "\ti\t\t0") {
    // Blanks at the start of the text are kept after the one space of the prefix: three leading
    // spaces give "info:" and four spaces, which is how the table writes such lines. An empty text
    // gives the prefix alone.
    return "info: " + line.substr(1, tab - 1);
  }
  return line;
}

// The lines keep the order in which they were served, so the final comparison also catches lines
// that changed places. The closing "." passes through unchanged, and the test looks for it at the
// end.
std::vector<std::string> compared_lines(const std::string& reply) {
  std::vector<std::string> lines;
  for (const std::string& line : crlf_lines(reply)) {
    lines.push_back(compared(line));
  }
  return lines;
}

// Takes each of `expected` out of `lines` once; a line that is not there
// fails.
void take_out(std::vector<std::string>& lines, const std::vector<std::string>& expected,
              const char* which) {
  for (const std::string& line : expected) {
    // Finds the first match only. A line that is served twice but expected once leaves one copy
    // behind for the final comparison to catch, and a line expected twice must be there twice.
    const auto found = std::find(lines.begin(), lines.end(), line);
    if (found == lines.end()) {
      // A failure that does not end the test, so the loop goes on and one run names all the lines
      // that are missing.
      ADD_FAILURE() << which << " has no line \"" << line << "\"";
      continue;
    }
    lines.erase(found);
  }
}

// Paths of the two account files, not their contents. A null pointer to this struct means that the
// case needs no account.
struct nss_account {
  std::string passwd;
  std::string group;
};

// Runs gophernicus for one request, as inetd does, with the request on its
// standard input; it is killed after ten seconds.
std::string served(const std::string& program, const scratch_directory& scratch,
                   const std::string& root, const std::string& selector, bool from_cache,
                   const nss_account* account) {
  // Both files lie outside the served root, so they cannot turn up in a listing. Since the names
  // are the same for each call, two calls on one scratch folder must not overlap.
  const std::string request_path = scratch.top() + "/request";
  const std::string reply_path = scratch.top() + "/reply";
  // The request is the selector and a line end; an empty selector asks for the top menu. This is
  // an EXPECT because googletest's ASSERT macros return without a value and do not compile in a
  // function that returns a string.
  EXPECT_TRUE(write_file(request_path, selector + "\r\n"));
  std::vector<std::string> arguments = {program, "-r", root, "-h", server_host, "-p", server_port,
                                        // No footer, and no width that cuts a line.
                                        "-nf", "-w", "200",
                                        // No dates in a listing, no root check, no shared
                                        // memory that outlives the test, no syslog.
                                        "-nd", "-nr", "-nm", "-ns"};
  // Without -g the server looks for a map named gophermap, which is the fixture's own. With it,
  // the map is the file named cache, so the compile has to come before such a call.
  if (from_cache) {
    arguments.insert(arguments.end(), {"-g", "cache"});
  }
  std::vector<std::string> environment;
  // posix_spawn gives the child just the variables in the list it is handed, so the test's own
  // environment is copied first. `environ` ends with a null pointer.
  for (char** variable = environ; *variable != nullptr; ++variable) {
    environment.emplace_back(*variable);
  }
  if (account != nullptr) {
    for (std::string& variable :
         dirbake::testing::test_accounts_environment(account->passwd, account->group)) {
      environment.push_back(std::move(variable));
    }
  }
  // The pointers lead into the strings of `arguments`, and those of `envp` into `environment`.
  // Nothing may be added to either vector from here on: if it grew, its strings would move and the
  // pointers would dangle.
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  // posix_spawn is given no count, and reads the arguments up to this null pointer; the
  // environment ends in the same way.
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& variable : environment) {
    envp.push_back(variable.data());
  }
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These actions are carried out in the child before the program starts, so the test's own
  // descriptors stay as they are. Once the server has read the request it finds the end of the
  // file.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, request_path.c_str(), O_RDONLY, 0);
  // O_TRUNC matters at the second call: a shorter reply written over the first would otherwise end
  // with leftover bytes of the first.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, reply_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  // posix_spawn does not search PATH, so `program` has to be a path. It returns the error number
  // itself and does not report through errno, hence the test of its result.
  const int error = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    ADD_FAILURE() << "cannot run " << program;
    return "";
  }
  // The steady clock does not jump when the system time is set, so the limit holds in either case.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs. The child's id once it has ended,
  // or -1 on an error, ends the loop.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // This wait blocks until the killed child is gone, so no zombie is left and the child no
      // longer writes to the reply file when it is read below.
      waitpid(child, &status, 0);
      ADD_FAILURE() << "gophernicus ran for more than ten seconds";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Read after the child has ended, so the reply is complete. After a timeout it is whatever was
  // written by then, and the test has already been marked as failed. The exit status is not looked
  // at: the caller judges the reply.
  return read_file(reply_path);
}

struct map_file {
  // Relative to the site, or to the user's public_gopher folder. Folders named in it are made as
  // needed, as for "phlog/gophermap".
  std::string path;
  // Written as they stand, with carriage returns, NUL bytes and Latin-1 included. A NUL has to be
  // added as std::string(1, '\0'), as a plain literal would end there. A literal is split after a
  // hex escape when the next character is a hex digit too: "\x9f" "e" is two characters, while
  // "\x9fe" would be read as one escape.
  std::string bytes;
  // Others may run it, as gophernicus runs such a map.
  bool runs = false;
};

// The entries are filled in by position, so the order of the fields is part of the table. Fields
// from `only_from_gophermap` on may be left out, but an entry that sets `options` alone must first
// give two empty lists.
struct round_trip_case {
  const char* name;
  std::vector<map_file> files;
  // The folder imported, below the site: "" for its top.
  std::string folder;
  // What the import prints, line by line, the paths below the site's.
  std::vector<std::string> printed;
  // Lines only the first listing has, and lines only the second has, each
  // as `compared` makes it.
  std::vector<std::string> only_from_gophermap = {};
  // A line that the import alters has an entry in both lists, such as "info:  =eq" in the first
  // and "info: eq" here. A line that the menu keeps as a comment, such as a "~" listing, has its
  // served lines in the first list alone.
  std::vector<std::string> only_from_cache = {};
  // The import's own options, besides the host and port.
  std::vector<std::string> options = {};
  // In the folder HOME/public_gopher of an account of its own.
  bool users_folder = false;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it, a failing case would be shown as a dump of its bytes.
void PrintTo(const round_trip_case& c, std::ostream* out) {
  *out << c.name;
}

// Sets 0755 on folders whatever the umask made of them. Files are passed over, as their run bit
// means something to the server: it decides whether a map is run or read.
void open_to_everyone(const std::string& top) {
  namespace fs = std::filesystem;
  // The iterator below does not yield the folder it starts from, so that one is set here.
  fs::permissions(top, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  // A folder gets its new mode before the iterator steps into it, as the descent happens at the
  // next increment.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
    if (entry.is_directory()) {
      fs::permissions(entry.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    }
  }
}

// Repeats a text of several bytes, which the std::string constructor with a count cannot do. The
// three bytes "\xe6\x97\xa5" are one character two columns wide, so 40 of them are 120 bytes but
// 80 columns, the number the expected warnings name. A count of 0 gives an empty string.
std::string times(std::size_t count, const std::string& text) {
  std::string all;
  for (std::size_t done = 0; done < count; ++done) {
    all += text;
  }
  return all;
}

// For the import's output, whose lines end in "\n" alone. The last line end adds no empty line,
// and an empty output gives no lines at all.
std::vector<std::string> printed_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream split(text);
  for (std::string line; std::getline(split, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Holds no state of its own: each case makes a fresh scratch folder, so the cases can run in any
// order or alone.
class import_round_trip : public ::testing::TestWithParam<round_trip_case> {};

// An ASSERT stands where the later steps would have nothing to work on, such as a file that was
// not written or a compile that failed. The comparisons are EXPECTs, so that one run shows all
// that differs.
TEST_P(import_round_trip, serves_the_same_lines_from_the_cache) {
  const round_trip_case& c = GetParam();
  const std::string program = installed_program("gophernicus");
  REQUIRE_TOOL(!program.empty(), "gophernicus");
  if (c.users_folder) {
    // Asked for just in the cases with a user's folder, so the others run without nss_wrapper.
    REQUIRE_TOOL(!dirbake::testing::nss_wrapper_library().empty(), "nss_wrapper (libnss-wrapper)");
  }
  const scratch_directory scratch;
  const std::string site = scratch.run_folder() + "/site";
  // `top` is where the fixture's files go, `folder_path` the folder that is imported, and
  // `selector` what the server is asked for. For the folder "phlog" these are the site, site/phlog
  // and "/phlog"; for a user's folder the first two are home/tilde/public_gopher, and the selector
  // is "/~tilde/".
  std::string top = site;
  std::string folder_path = c.folder.empty() ? site : site + "/" + c.folder;
  std::string selector = c.folder.empty() ? "" : "/" + c.folder;
  nss_account account;
  const nss_account* with_account = nullptr;
  // As root, the user's folder is another user's, and so imported as root
  // imports a user's folder; otherwise it is this user's own.
  const unsigned user = getuid() == 0 ? 4242 : getuid();
  if (c.users_folder) {
    if (user < 500) {
      GTEST_SKIP() << "gophernicus serves no user's folder to an account below 500";
    }
    const std::string home = scratch.run_folder() + "/home/" + user_name;
    top = home + "/public_gopher";
    folder_path = top;
    selector = "/~" + user_name + "/";
    account.passwd = scratch.top() + "/passwd";
    account.group = scratch.top() + "/group";
    // As root this reads "tilde:x:4242:4242::", then the home and the shell. The home must be the
    // folder that holds public_gopher, since the user's folder is looked up from the account's
    // home.
    ASSERT_TRUE(write_file(account.passwd, user_name + ":x:" + std::to_string(user) + ":" +
                                               std::to_string(user) + "::" + home + ":/bin/sh\n"));
    ASSERT_TRUE(write_file(account.group, user_name + ":x:" + std::to_string(user) + ":\n"));
    with_account = &account;
  }
  // In a case with a user's folder the site stays empty, but it is still the root handed to the
  // server. Otherwise `top` is the same folder, and creating it again is no error.
  std::filesystem::create_directories(site);
  std::filesystem::create_directories(top);
  for (const map_file& file : c.files) {
    const std::string path = top + "/" + file.path;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(write_file(path, file.bytes)) << path;
    // Sets the mode outright, so the umask has no say. The table relies on the run bit: the
    // warning for "=./script" says that others may run the file.
    chmod(path.c_str(), file.runs ? 0755 : 0644);
  }
  // Comes after the files are written, as it reaches just the folders that exist by then.
  open_to_everyone(scratch.run_folder());
  if (c.users_folder && getuid() == 0) {
    // The iterator yields what is below home but not home itself, which the line after the loop
    // hands over. lchown changes a link itself and not what it leads to.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(scratch.run_folder() + "/home")) {
      ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0) << entry.path();
    }
    ASSERT_EQ(lchown((scratch.run_folder() + "/home").c_str(), user, user), 0);
  }

  // Taken before the import, which writes its menu into the same folder: a "*" in the gophermap
  // lists the folder's files, and the new file could show up among them.
  const std::vector<std::string> from_gophermap =
      compared_lines(served(program, scratch, site, selector, false, with_account));
  // Has to be fatal, as back() on an empty vector is undefined.
  ASSERT_FALSE(from_gophermap.empty());
  EXPECT_EQ(from_gophermap.back(), ".") << "gophernicus served no menu";

  dirbake::testing::run_settings settings;
  if (with_account != nullptr) {
    // `env` sets the variables that follow it for the program it starts, so the account exists for
    // the runs below and not for the test process itself.
    settings.wrapper = {"env"};
    for (std::string& variable :
         dirbake::testing::test_accounts_environment(account.passwd, account.group)) {
      settings.wrapper.push_back(std::move(variable));
    }
  }
  // Cuts the run folder and the slash after it, which leaves "site/phlog" for example. The
  // expected lines can then name paths that do not depend on where the scratch folder lies.
  // `folder_path` must therefore be below the run folder.
  const std::string relative_folder = folder_path.substr(scratch.run_folder().size() + 1);
  std::vector<std::string> arguments = {"--import", "--host", server_host, "--port", server_port};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  arguments.push_back(relative_folder);
  const program_result imported = dirbake::testing::run_program(scratch, arguments, settings);
  // Compares the whole output in order, so a warning too many fails the case just as a missing one
  // does.
  EXPECT_EQ(printed_lines(imported.standard_output), c.printed);
  EXPECT_EQ(imported.standard_error, "");
  EXPECT_EQ(imported.exit_status, 0);
  // A check of the new menu warns of nothing the import did not say, each
  // warning once.
  // At the width the import was given.
  std::vector<std::string> check_arguments = {"--check"};
  // Copies the option and the value after it, so a case must give them as two strings. Without
  // this, the 50 columns of a name in "a_width_given" would be within the usual 70, and the check
  // would find less than the import announced at 40.
  const auto width = std::find(c.options.begin(), c.options.end(), "--width");
  if (width != c.options.end()) {
    check_arguments.insert(check_arguments.end(), width, width + 2);
  }
  check_arguments.push_back(relative_folder);
  const program_result checked = dirbake::testing::run_program(scratch, check_arguments, settings);
  const auto count_of = [](const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Goes on one byte past the last match, and counts occurrences rather than lines.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
  };
  // The check's findings of the new menu, not of the gophermap that stays
  // beside it until the hand-over.
  const std::string menu_findings = "/menu:";
  EXPECT_EQ(count_of(checked.standard_output, ": error: "), 0u) << checked.standard_output;
  // The numbers are compared, not the texts: each mention of "dirbake --check" by the import
  // stands for one finding in the menu. In "absent_and_empty_fields" four warnings mention it, so
  // four findings are due; in "selectors" none does, so there must be none.
  EXPECT_EQ(count_of(checked.standard_output, menu_findings),
            count_of(imported.standard_output, "dirbake --check"))
      << checked.standard_output;
  // A folder without options is compiled, which makes the cache that the second listing is served
  // from. Its output is shown on failure but not compared.
  const program_result compiled =
      dirbake::testing::run_program(scratch, {relative_folder}, settings);
  ASSERT_EQ(compiled.exit_status, 0) << compiled.standard_output;
  // Checked as root alone, where a new file would belong to root unless it were given away; here
  // it must belong to 4242.
  if (c.users_folder && getuid() == 0) {
    struct stat menu_facts {};
    ASSERT_EQ(stat((folder_path + "/menu").c_str(), &menu_facts), 0);
    EXPECT_EQ(menu_facts.st_uid, user) << "the menu is the folder owner's";
  }

  const std::vector<std::string> from_cache =
      compared_lines(served(program, scratch, site, selector, true, with_account));
  // The declared differences are struck from copies, so a failure can still print both listings
  // whole.
  std::vector<std::string> first = from_gophermap;
  std::vector<std::string> second = from_cache;
  take_out(first, c.only_from_gophermap, "the listing of the gophermap");
  take_out(second, c.only_from_cache, "the listing of the cache");
  EXPECT_EQ(first, second) << "from the gophermap:\n"
                           << ::testing::PrintToString(from_gophermap) << "\nfrom the cache:\n"
                           << ::testing::PrintToString(from_cache) << "\nthe menu:\n"
                           << read_file(folder_path + "/menu");
}

// Several entries sit right at a limit. The selector of "0Long" is a slash and 505 bytes; with
// "path " before it the menu line has 5 + 506 = 511 characters and is kept, while one byte more
// turns the item into a comment. The 1100 "w" are read as 1022 and 78: the first part is served as
// 200 from the gophermap, by the width given to the server, and as 508 from the cache, and the 78
// are the same in both.
const round_trip_case round_trip_cases[] = {
    {"selectors",
     {{"gophermap",
       "1Relative\tsub\n1Absolute\t/abs\n1Elsewhere\trel\tother.host\t71\n"
       "0Own host named\trel\tmy.host\t7070\n0Own host, port 70\trel\tmy.host\t70\n"
       "1Up\t../x\n"}},
     "",
     {"site: Imported 6 lines from gophermap."}},
    {"absent_and_empty_fields",
     {{"gophermap",
       "1EmptySel\t\n1\t\n0Empty host\tsel\t\t70\n0No port\trelsel\t\n0Empty port\tsel\th\t\n"
       "0Word port\tsel\th\tabc\n0Gopher+\tsel\th\t70\t+\n0Spaces\t/a b \th\t 71 \n"}},
     "",
     {"site/gophermap:3: warning: gophernicus sends this item with an empty host; the menu does "
      "the same, and dirbake --check warns of it",
      "site/gophermap:4: warning: gophernicus sends this item with an empty host; the menu does "
      "the same, and dirbake --check warns of it",
      "site/gophermap:5: warning: gophernicus sends this item with a port that is not a whole "
      "number from 1 to 65535; the menu does the same, and dirbake --check warns of it",
      "site/gophermap:6: warning: gophernicus sends this item with a port that is not a whole "
      "number from 1 to 65535; the menu does the same, and dirbake --check warns of it",
      "site: Imported 8 lines from gophermap."}},
    {"url",
     {{"gophermap", "hWeb\tURL:http://example.org/\nhFar\tURL:gopher://x/\tother\t70\n"}},
     "",
     {"site: Imported 2 lines from gophermap."}},
    {"every_item_type",
     {{"gophermap",
       "0Text\tt\n1Menu\tm\n2CSO\tc\n3Error\te\n4BinHex\tb\n5Archive\ta\n6UU\tu\n"
       "7Search\ts\n8Telnet\tt\n9Binary\tb\n+Mirror\tm\nTTN3270\tt\ngGIF\tg\nIImage\ti\n"
       "hHTML\th\niInfo item\tsel\nsSound\ts\ndDoc\td\n;Video\tv\ncCalendar\tc\nMMime\tm\n"
       "pPNG\tp\nrRich\tr\nXXML\tx\nPPDF\tp\n"}},
     "",
     {"site: Imported 25 lines from gophermap."}},
    {"crlf",
     {{"gophermap", "!Title\r\nText\r\n1Menu\tm\r\n0Host\tx\th\t70\r\n\r\nCR\rinside\r\n"}},
     "",
     {"site/gophermap:6: warning: the info text holds a carriage return, which gophernicus sends; "
      "a menu drops carriage returns, so the menu leaves it out",
      "site: Imported 6 lines from gophermap."},
     {"info: CR\rinside"},
     {"info: CRinside"}},
    {"utf8_and_latin1",
     {{"gophermap",
       "Gr\xc3\xbc\xc3\x9f"
       "e in UTF-8\nLatin-1: \xe9t\xe9\n1Caf\xe9 item\tx\n!Tit\xe9\n"
       "\xe6\x97\xa5\xe6\x9c\xac\n"}},
     "",
     {"site/gophermap:2: warning: the info text is not UTF-8: gophernicus takes its other bytes "
      "for Latin-1 and sends them as UTF-8, and so does the menu",
      "site/gophermap:3: warning: the name is not UTF-8: gophernicus converts only info text from "
      "Latin-1, and sends it as it stands; so does the menu, while clients read it as UTF-8; "
      "dirbake --check warns of this line, the first of the menu that is not UTF-8",
      "site/gophermap:4: warning: the title is not UTF-8: gophernicus takes its other bytes for "
      "Latin-1 and sends them as UTF-8, and so does the menu",
      "site: Imported 5 lines from gophermap."}},
    {"widths",
     {{"gophermap", "!" + std::string(71, 'T') + "\n" + std::string(68, 'i') + "\n" +
                        times(40, "\xe6\x97\xa5") + "\n1" + times(36, "\xe6\x97\xa5") + "\tx\n1" +
                        std::string(71, 'n') + "\tx\n"}},
     "",
     {"site/gophermap:1: warning: the title has 71 characters: gophernicus cuts it to its width, "
      "67 unless -w sets another (at most 200); the menu does not, and clients cut or wrap its 71 "
      "columns beyond 70; dirbake --check warns of it",
      "site/gophermap:2: warning: the info text has 68 characters: gophernicus cuts it to its "
      "width, 67 unless -w sets another (at most 200); the menu does not, and its 68 columns are "
      "within 70",
      "site/gophermap:3: warning: the info text is 80 columns wide: gophernicus does not cut it to "
      "a width, nor does the menu, and clients cut or wrap it beyond 70; dirbake --check warns of "
      "it",
      "site/gophermap:4: warning: the name is 72 columns wide: gophernicus does not cut it to a "
      "width, nor does the menu, and clients cut or wrap it beyond 70; dirbake --check warns of "
      "it",
      "site/gophermap:5: warning: the name is 71 columns wide: gophernicus does not cut it to a "
      "width, nor does the menu, and clients cut or wrap it beyond 70; dirbake --check warns of "
      "it",
      "site: Imported 5 lines from gophermap."}},
    {"a_width_given",
     {{"gophermap", std::string(68, 'i') + "\n" + times(40, "\xe6\x97\xa5") + "\n1" +
                        std::string(50, 'n') + "\tx\n"}},
     "",
     {"site/gophermap:1: warning: the info text has 68 characters: gophernicus cuts it to its "
      "width, 67 unless -w sets another (at most 200); the menu does not, and clients cut or wrap "
      "its 68 columns beyond 40; dirbake --check warns of it",
      "site/gophermap:2: warning: the info text is 80 columns wide: gophernicus does not cut it to "
      "a width, nor does the menu, and clients cut or wrap it beyond 40; dirbake --check warns of "
      "it",
      "site/gophermap:3: warning: the name is 50 columns wide: gophernicus does not cut it to a "
      "width, nor does the menu, and clients cut or wrap it beyond 40; dirbake --check warns of "
      "it",
      "site: Imported 3 lines from gophermap."},
     {},
     {},
     {"--width", "40"}},
    {"title_and_info",
     {{"gophermap", "!My Gopher Hole\nWelcome to my hole.\n\n1NoSel\n   indented\n =eq\n"}},
     "",
     {"site/gophermap:5: warning: the info text starts with \"   \", which gophernicus sends; a "
      "menu value loses its leading spaces, tabs and \"=\", so the menu's starts after them",
      "site/gophermap:6: warning: the info text starts with \" =\", which gophernicus sends; a "
      "menu value loses its leading spaces, tabs and \"=\", so the menu's starts after them",
      "site/gophermap: warning: in all, 2 lines lose their leading blanks",
      "site: Imported 6 lines from gophermap."},
     {"info:    indented", "info:  =eq"},
     {"info: indented", "info: eq"}},
    {"include_and_directives",
     {{"gophermap",
       "#comment\n=inc\n-hidden.txt\n:txt=9\n%\n=./script\n=nosuchcommand\n*\nnever\n"},
      {"inc", "Included\n1Relative\tr\n*\nnot read\n"},
      {"script", "#!/bin/sh\necho 'From the script'\n", true},
      {"hidden.txt", "x\n"},
      {"notes.txt", "y\n"}},
     "",
     {"site/gophermap:3: warning: gophernicus leaves \"hidden.txt\" out of the listing that the "
      "\"*\" on line 8 makes; the menu has no listing, and gets the line as a comment",
      "site/gophermap:4: warning: gophernicus sets the type of files by their ending in the "
      "listing that the \"*\" on line 8 makes; the menu has no listing, and gets the line as a "
      "comment",
      "site/gophermap:5: warning: gophernicus lists the virtual hosts it serves here, each time "
      "the menu is asked for; the menu gets the line as a comment",
      "site/gophermap:6: warning: gophernicus runs \"./script\", which others may run, each time "
      "the menu is asked for, and reads what it prints as a map; the menu gets the line as a "
      "comment",
      "site/gophermap:7: warning: gophernicus hands \"nosuchcommand\" to the shell, as no file has "
      "that name, each time the menu is asked for, and reads what it prints as a map; the menu "
      "gets the line as a comment",
      "site/gophermap:8: warning: gophernicus lists the folder's files and folders here, each time "
      "the menu is asked for; the menu gets the line as a comment",
      "site: Imported 8 lines from gophermap."},
     {"info: From the script", "0inc\t/inc\tmy.host\t7070", "9notes.txt\t/notes.txt\tmy.host\t7070",
      "0script\t/script\tmy.host\t7070"},
     {}},
    {"stop",
     {{"gophermap", "Before\n.\nAfter\n"}},
     "",
     {"site/gophermap:2: warning: gophernicus ends the map at a line that starts with \".\", and "
      "never reads the 1 line after it; the menu leaves it out",
      "site: Imported 2 lines from gophermap."}},
    {"bytes_the_menu_cannot_hold",
     {{"gophermap", std::string("ctrl\x1az\n1") + std::string(140, 'n') + "\tx\n0Long\t/" +
                        std::string(505, 's') + "\n0Longer\t/" + std::string(506, 's') + "\nnul" +
                        std::string(1, '\0') + "after\n" + std::string(1100, 'w') + "\n"}},
     "",
     {"site/gophermap:1: warning: the info text holds a Ctrl-Z, which gophernicus sends; a Ctrl-Z "
      "would end the menu, so the menu leaves it out",
      "site/gophermap:2: warning: the name is 140 bytes long; a menu holds 128 bytes of it, so the "
      "menu keeps its first 128",
      "site/gophermap:2: warning: the name is 128 columns wide: gophernicus does not cut it to a "
      "width, nor does the menu, and clients cut or wrap it beyond 70; dirbake --check warns of "
      "it",
      "site/gophermap:3: warning: the selector is 506 bytes long, which fills its menu line to 511 "
      "characters: the compile keeps it whole, though dirbake --check warns that the line is long",
      "site/gophermap:4: warning: a menu cannot hold this item as gophernicus sends it: the "
      "selector is 507 bytes long, and a menu holds 506 bytes of it; the menu keeps the line as a "
      "comment",
      "site/gophermap:4: warning: the line is 515 bytes long; its comment keeps the first 508, as "
      "a menu line holds 510 characters",
      "site/gophermap:5: warning: the line holds a NUL byte, and gophernicus ignores the rest of "
      "the line; so does the menu",
      "site/gophermap:6: warning: the line does not fit gophernicus's buffer of 1022 bytes with "
      "its line end, and gophernicus reads the rest as further lines; so does the menu",
      "site/gophermap:6: warning: the info text is 1022 bytes long; a menu holds 508 bytes of it, "
      "so the menu keeps its first 508",
      "site/gophermap:6: warning: the info text has 1022 characters: gophernicus cuts it to its "
      "width, 67 unless -w sets another (at most 200); the menu does not, and clients cut or wrap "
      "its 508 columns beyond 70; dirbake --check warns of it",
      "site/gophermap:6: warning: the info text has 78 characters: gophernicus cuts it to its "
      "width, 67 unless -w sets another (at most 200); the menu does not, and clients cut or wrap "
      "its 78 columns beyond 70; dirbake --check warns of it",
      "site: Imported 6 lines from gophermap."},
     {"info: ctrl\x1az", "1" + std::string(140, 'n') + "\t/x\tmy.host\t7070",
      "0Longer\t/" + std::string(506, 's') + "\tmy.host\t7070", "info: " + std::string(200, 'w')},
     {"info: ctrlz", "1" + std::string(128, 'n') + "\t/x\tmy.host\t7070",
      "info: " + std::string(508, 'w')}},
    {"below_the_top",
     {{"phlog/gophermap", "0Post\tpost.txt\n1Up\t..\n1Top\t/\n=../common\n"},
      {"common", "From the top's folder\n"}},
     "phlog",
     {"site/phlog: Imported 4 lines from gophermap."},
     {},
     {},
     {"--root", "site"}},
    {"users_folder",
     {{"gophermap", "!Tilde\n0Plan\tplan.txt\n1Sub\tsub\n~\n"}},
     "",
     {"home/tilde/public_gopher/gophermap:4: warning: gophernicus lists the users who have a "
      "folder of their own here, each time the menu is asked for; the menu gets the line as a "
      "comment",
      "home/tilde/public_gopher: Imported 4 lines from gophermap."},
     {"1~tilde\t/~tilde/\tmy.host\t7070"},
     {},
     {"--user-folders", "public_gopher"},
     true},
    {"ascii_art",
     {{"gophermap",
       "!Welcome\n"
       "   _____             _               \n"
       "  / ____|           | |              \n"
       " | |  __  ___  _ __ | |__   ___ _ __ \n"
       " | | |_ |/ _ \\| '_ \\| '_ \\ / _ \\ '__|\n"
       " | |__| | (_) | |_) | | | |  __/ |   \n"
       "  \\_____|\\___/| .__/|_| |_|\\___|_|   \n"
       "              | |                    \n"
       "              |_|                    \n"
       "\n"
       "1Phlog\t/phlog\n0About me\t/about.txt\n"}},
     "",
     {"site/gophermap:2: warning: the info text starts with \"   \", which gophernicus sends; a "
      "menu value loses its leading spaces, tabs and \"=\", so the menu's starts after them",
      "site/gophermap:3: warning: the info text starts with \"  \", which gophernicus sends; a "
      "menu value loses its leading spaces, tabs and \"=\", so the menu's starts after them",
      "site/gophermap:4: warning: the info text starts with \" \", which gophernicus sends; a menu "
      "value loses its leading spaces, tabs and \"=\", so the menu's starts after them",
      "site/gophermap:5: warning: the info text starts with \" \", which gophernicus sends; a menu "
      "value loses its leading spaces, tabs and \"=\", so the menu's starts after them",
      "site/gophermap:6: warning: the info text starts with \" \", which gophernicus sends; a menu "
      "value loses its leading spaces, tabs and \"=\", so the menu's starts after them",
      "site/gophermap:7: warning: the info text starts with \"  \", which gophernicus sends; a "
      "menu value loses its leading spaces, tabs and \"=\", so the menu's starts after them",
      "site/gophermap:8: warning: the info text starts with \"              \", which gophernicus "
      "sends; a menu value loses its leading spaces, tabs and \"=\", so the menu's starts after "
      "them",
      "site/gophermap:9: warning: the info text starts with \"              \", which gophernicus "
      "sends; a menu value loses its leading spaces, tabs and \"=\", so the menu's starts after "
      "them",
      "site/gophermap: warning: in all, 8 lines lose their leading blanks",
      "site: Imported 12 lines from gophermap."},
     {"info: "
      "   _____             _               ",
      "info: "
      "  / ____|           | |              ",
      "info: "
      " | |  __  ___  _ __ | |__   ___ _ __ ",
      "info: "
      " | | |_ |/ _ \\| '_ \\| '_ \\ / _ \\ '__|",
      "info: "
      " | |__| | (_) | |_) | | | |  __/ |   ",
      "info: "
      "  \\_____|\\___/| .__/|_| |_|\\___|_|   ",
      "info: "
      "              | |                    ",
      "info: "
      "              |_|                    "},
     {"info: "
      "_____             _               ",
      "info: "
      "/ ____|           | |              ",
      "info: "
      "| |  __  ___  _ __ | |__   ___ _ __ ",
      "info: "
      "| | |_ |/ _ \\| '_ \\| '_ \\ / _ \\ '__|",
      "info: "
      "| |__| | (_) | |_) | | | |  __/ |   ",
      "info: "
      "\\_____|\\___/| .__/|_| |_|\\___|_|   ",
      "info: "
      "| |                    ",
      "info: "
      "|_|                    "}},
    {"phlog_index",
     {{"gophermap",
       "!My phlog\n"
       "Entries, newest first:\n"
       "\n"
       "02024-05-01 Spring\t2024-05-01-spring.txt\n"
       "02024-04-12 Rebuilding the server\t2024-04-12-server.txt\n"
       "02024-03-03 On gopher\t2024-03-03-gopher.txt\n"
       "\n"
       "1Back to the top\t/\n"
       "1Other phlogs\t/\tgopher.floodgap.com\t70\n"}},
     "",
     {"site: Imported 9 lines from gophermap."}},
    {"tilde_home_page",
     {{"gophermap",
       "!~user's hole\n"
       "Hi! This is my corner of the tilde.\n"
       "----------------------------------\n"
       "0plan\t.plan\n"
       "1code\tcode\n"
       "hmy web page\tURL:https://example.org/~user/\n"
       "7search my files\t/cgi-bin/search\n"
       "8chat\t\ttilde.example\t23\n"
       "=footer\n"},
      {"footer", "----------------------------------\nMade with vi.\n"}},
     "",
     {"site/gophermap:8: warning: gophernicus sends this item with an empty selector, which "
      "pygopherd reads otherwise; the menu does the same, and dirbake --check warns of it",
      "site: Imported 9 lines from gophermap."}},
};

// The empty first argument leaves the test names without a prefix.
INSTANTIATE_TEST_SUITE_P(, import_round_trip, ::testing::ValuesIn(round_trip_cases),
                         [](const ::testing::TestParamInfo<round_trip_case>& info) {
                           // Makes the entry's name, not its index, the end of the test's name.
                           // googletest needs these names to be unique and made of letters, digits
                           // and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
