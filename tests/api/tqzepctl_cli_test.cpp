// tqzepctl's command line: what it refuses and how it says so, --version, and
// a tool without its DLL. No status area is touched here.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/log_files.h"
#include "tqzepctl_run.h"

namespace tqtest {
namespace {

using TqzepctlCommandLine = TqzepctlTest;

// A path in a JSON string: each backslash doubled.
std::string jsonEscaped(const std::string& text) {
    // Only backslashes are escaped; a quote or control character would pass through and break the
    // JSON. That is enough for the callers here, which pass Windows paths, where a quote cannot
    // occur, and messages built around such paths.
    std::string escaped;
    for (char c : text) {
        // The extra backslash goes in before the character itself is copied below, so the three
        // characters a\b become four, and text without a backslash comes back unchanged.
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// A wrong command line: one line naming the wrong word, then where help is,
// status 2, and nothing attached or printed on standard output.
TEST_F(TqzepctlCommandLine, BadCommandLinesNameTheArgument) {
    // One refused command line. The message leaves out the second line that points to the help,
    // because the loop below appends it for every row.
    struct Case {
        std::wstring args;
        std::string message; // the first line on standard error
    };
    // Several numbers sit just past a limit or would turn valid if they were cut to a smaller
    // type: 256 is 0 in eight bits, 4294967296 is 0 in 32 bits and 18446744073709551616 is 0 in 64
    // bits. Each must be refused and quoted back as typed. An absent value reads "(missing)",
    // while an empty one after '=' leaves nothing behind the colon.
    const Case cases[] = {
        {L"frobnicate", "unknown command: frobnicate"},
        {L"--frobnicate", "unknown option: --frobnicate"},
        {L"config", "config needs get or set: (missing)"},
        {L"config put", "config needs get or set: put"},
        {L"help frobnicate", "no help for an unknown command: frobnicate"},
        {L"--version now", "--version takes only --json: now"},
        {L"read", "read needs a record number: (missing)"},
        {L"read 128", "record number must be 0 to 127: 128"},
        {L"read 255", "record number must be 0 to 127: 255"},
        {L"read 256", "record number must be 0 to 127: 256"},
        {L"read x", "record number must be 0 to 127: x"},
        {L"read -1", "record number must be 0 to 127: -1"},
        {L"read +1", "record number must be 0 to 127: +1"},
        {L"read 0x", "record number must be 0 to 127: 0x"},
        {L"read 0x80", "record number must be 0 to 127: 0x80"},
        {L"read 1x", "record number must be 0 to 127: 1x"},
        {L"read 0x1g", "record number must be 0 to 127: 0x1g"},
        {L"read 0o7", "record number must be 0 to 127: 0o7"},
        {L"read 1 2", "read takes one record number: 2"},
        {L"read 1 --format oct", "--format must be dec, hex, bool or dump: oct"},
        {L"read 1 --format=oct", "--format must be dec, hex, bool or dump: oct"},
        {L"read 1 --format dec,", "--format must be dec, hex, bool or dump: dec,"},
        {L"read 1 --format", "--format must be dec, hex, bool or dump: (missing)"},
        {L"read 1 --format=", "--format must be dec, hex, bool or dump: "},
        {L"read 1 --size",
         "--size must be a number of bytes, 0 to 18446744073709551615: (missing)"},
        {L"read 1 --size 18446744073709551616",
         "--size must be a number of bytes, 0 to 18446744073709551615: 18446744073709551616"},
        {L"read 4 -j", "unknown option: -j"},
        // A rendering the record cannot have is refused before anything is read.
        {L"read 69 --format dec",
         "no decimal value: record 69 is a 128-byte block (--format dump shows it)"},
        {L"read 69 --format dump,bool",
         "no boolean value: record 69 is a 128-byte block (--format dump shows it)"},
        {L"read 4 --size 128 --format hex",
         "no hexadecimal value: record 4 is a 128-byte block (--format dump shows it)"},
        {L"watch 4 69 --format hex",
         "no hexadecimal value: record 69 is a 128-byte block (--format dump shows it)"},
        {L"help read extra", "help takes one command: extra"},
        {L"help config get x", "help takes one command: x"},
        {L"read 1 --colour red", "unknown option: --colour"},
        {L"read 1 --colour=red", "unknown option: --colour"},
        {L"read 1 --interval 5", "unknown option: --interval"},
        {L"read 1 --json=yes", "--json takes no value: --json=yes"},
        {L"dump extra", "dump takes no arguments: extra"},
        {L"dump --format hex", "unknown option: --format"},
        {L"status now", "status takes no arguments: now"},
        {L"revision now", "revision takes no arguments: now"},
        {L"config get x", "config get takes no arguments: x"},
        {L"config set 1", "config set needs DOM and STN: (missing)"},
        {L"config set -1 1", "DOM must be a number 0 to 62: -1"},
        {L"config set 63 1", "DOM must be a number 0 to 62: 63"},
        {L"config set 4294967296 1", "DOM must be a number 0 to 62: 4294967296"},
        {L"config set 1 4294967296", "STN must be a number -2147483648 to 4294967295: 4294967296"},
        {L"config set 1 -2147483649",
         "STN must be a number -2147483648 to 4294967295: -2147483649"},
        {L"config set 1 -0", "STN must be a number -2147483648 to 4294967295: -0"},
        {L"config set 1 2 3", "config set takes DOM and STN only: 3"},
        {L"watch 128", "record number must be 0 to 127: 128"},
        {L"watch 4 300", "record number must be 0 to 127: 300"},
        {L"watch --interval 0", "--interval must be 1 to 3600000 milliseconds: 0"},
        {L"watch --interval=0", "--interval must be 1 to 3600000 milliseconds: 0"},
        {L"watch --interval 3600001", "--interval must be 1 to 3600000 milliseconds: 3600001"},
        {L"watch --count 0", "--count must be a number of refreshes, 1 to 18446744073709551615: 0"},
        {L"watch --count", "--count must be a number of refreshes, 1 to 18446744073709551615: "
                           "(missing)"},
        {L"watch --count 99999999999999999999",
         "--count must be a number of refreshes, 1 to 18446744073709551615: 99999999999999999999"},
        {L"watch --size 4", "unknown option: --size"},
        {L"metrics 1", "metrics takes no arguments: 1"},
        {L"metrics --output", "--output needs a file name: (missing)"},
        {L"metrics --output=", "--output needs a file name: "},
    };
    // The checks in the loop are EXPECTs, so one wrong row does not hide the rows after it; the
    // command line streamed into each tells which row failed.
    for (const Case& c : cases) {
        ToolRun r = run(c.args);
        // Status 2 stands for a usage error throughout these tests, as opposed to the 3 the tool
        // gives when its DLL cannot be loaded. Standard error is added to the failure text, since
        // it shows what the tool objected to instead.
        EXPECT_EQ(r.exitCode, 2) << narrow(c.args) << "\n" << r.err;
        EXPECT_EQ(r.out, "") << narrow(c.args);
        // The whole of standard error is compared, not just its first line, so an additional
        // warning or a missing help pointer fails the row too.
        EXPECT_EQ(r.err, c.message + "\nsee 'tqzepctl --help'\n") << narrow(c.args);
    }
    // A folder as the metrics file: refused before anything is read or made.
    const std::wstring folder = sandbox.root() + L"\\textfile";
    // The folder has to exist before the run: the refusal under test is about a path that names an
    // existing folder, not about a path that is missing.
    createFolders(folder);
    // The path is quoted so that a space in the sandbox's path would not split it into two
    // arguments.
    ToolRun intoFolder = run(L"metrics --output \"" + folder + L"\"");
    EXPECT_EQ(intoFolder.exitCode, 2);
    EXPECT_EQ(intoFolder.err, "--output names a folder: " + narrow(folder) +
                                  " (give a file in it, such as " + narrow(folder) +
                                  "\\tqzep.prom)\nsee 'tqzepctl --help'\n");
    // The folder must still be empty afterwards, which would also catch a temporary file left in
    // it by a write that was begun and given up.
    EXPECT_EQ(filesIn(folder), std::vector<std::wstring>{});
    // No command at all: the usage, where a person looks for it.
    ToolRun none = run(L"");
    // An empty command line has the status of a usage error, yet it prints the usage itself rather
    // than a message with a pointer to the help.
    EXPECT_EQ(none.exitCode, 2);
    // at(0) throws when nothing was printed, which gtest reports as a failure of this test;
    // operator[] on an empty vector would be undefined behaviour.
    EXPECT_EQ(lines(none.err).at(0), "usage: tqzepctl COMMAND [ARGUMENTS] [--json]");
}

// With --json even a wrong command line is one JSON object on standard
// output, nothing on standard error.
TEST_F(TqzepctlCommandLine, BadCommandLinesAsJson) {
    // The expected object is kept without its line end; the loop adds the single newline that must
    // follow it.
    struct Case {
        std::wstring args;
        std::string json;
    };
    // The "command" field is null when the word is no known command, and holds both words for
    // "config set". metrics does not accept --json, but the option still decides the form of the
    // answer: the refusal of --json is itself given as JSON.
    const Case cases[] = {
        {L"read 128 --json",
         "{\"schema\":1,\"command\":\"read\",\"ok\":false,\"error\":{\"message\":\"record number "
         "must be 0 to 127: 128\"},\"exit_status\":2}"},
        {L"frobnicate --json",
         "{\"schema\":1,\"command\":null,\"ok\":false,\"error\":{\"message\":\"unknown command: "
         "frobnicate\"},\"exit_status\":2}"},
        {L"config set 63 1 --json",
         "{\"schema\":1,\"command\":\"config set\",\"ok\":false,\"error\":{\"message\":\"DOM must "
         "be a number 0 to 62: 63\"},\"exit_status\":2}"},
        {L"read 69 --format dec --json",
         "{\"schema\":1,\"command\":\"read\",\"ok\":false,\"error\":{\"message\":\"no decimal "
         "value: record 69 is a 128-byte block (--format dump shows it)\"},\"exit_status\":2}"},
        {L"metrics --json",
         "{\"schema\":1,\"command\":\"metrics\",\"ok\":false,\"error\":{\"message\":\"unknown "
         "option: --json\"},\"exit_status\":2}"},
    };
    for (const Case& c : cases) {
        ToolRun r = run(c.args);
        EXPECT_EQ(r.exitCode, 2) << narrow(c.args);
        // Comparing the text exactly, rather than parsing it, also fixes the order of the keys,
        // the spacing and the fact that there is one object on one line.
        EXPECT_EQ(r.out, c.json + "\n") << narrow(c.args);
        EXPECT_EQ(r.err, "") << narrow(c.args);
    }
}

// Help goes to standard output with status 0, however it is asked for.
TEST_F(TqzepctlCommandLine, HelpOnStandardOutput) {
    // One way of asking for help. The first line is checked by position, while the parts may stand
    // anywhere in the output but must each match a complete line.
    struct Case {
        std::wstring args;
        std::string first;              // the first line
        std::vector<std::string> parts; // lines it holds
    };
    // "read 500 -h" carries a record number that is out of range and must still give help with
    // status 0, so the help option has to be honoured before the arguments are checked. "config
    // --help" has two usages: the one for get is the first line, the one for set is looked for
    // among the parts.
    const Case cases[] = {
        {L"--help",
         "usage: tqzepctl COMMAND [ARGUMENTS] [--json]",
         {"  status      what an operator checks first: stack, state, revision, numbers, files",
          "  read        one record (N: 0 to 127)",
          "'tqzepctl help COMMAND' or 'tqzepctl COMMAND --help' describes one command."}},
        {L"-h", "usage: tqzepctl COMMAND [ARGUMENTS] [--json]", {}},
        {L"help", "usage: tqzepctl COMMAND [ARGUMENTS] [--json]", {}},
        {L"help read",
         "usage: tqzepctl read N [--format F[,F...]] [--size BYTES] [--json]",
         {"  --format F[,F...]  dec (default): the value in decimal, signed for a 4-byte record;",
          "                     hex: hexadecimal with 0x; bool: true only when the value is 1,",
          "example:", "  tqzepctl read 64 --format dec,hex"}},
        {L"read --help", "usage: tqzepctl read N [--format F[,F...]] [--size BYTES] [--json]", {}},
        {L"read 500 -h", "usage: tqzepctl read N [--format F[,F...]] [--size BYTES] [--json]", {}},
        {L"watch --help",
         "usage: tqzepctl watch [N ...] [--interval MS] [--count N] [--format F[,F...]] [--json]",
         {"  --interval MS      milliseconds between refreshes, 1 to 3600000 (default 1000)",
          "  tqzepctl watch 1 4 64 --interval 500"}},
        {L"help status", "usage: tqzepctl status [--json]", {"  tqzepctl status"}},
        {L"help help", "usage: tqzepctl help [COMMAND]", {"  tqzepctl help watch"}},
        {L"dump --help", "usage: tqzepctl dump [--json]", {}},
        {L"metrics --help", "usage: tqzepctl metrics [--output FILE]", {}},
        {L"revision --help", "usage: tqzepctl revision [--json]", {}},
        {L"config get --help", "usage: tqzepctl config get [--json]", {}},
        {L"help config set",
         "usage: tqzepctl config set DOM STN [--json]",
         {"negative ones: 4294967295 as -1. Either form is accepted (-2147483648 to -1)."}},
        // Both of config's commands.
        {L"config --help",
         "usage: tqzepctl config get [--json]",
         {"usage: tqzepctl config set DOM STN [--json]"}},
    };
    for (const Case& c : cases) {
        ToolRun r = run(c.args);
        EXPECT_EQ(r.exitCode, 0) << narrow(c.args);
        EXPECT_EQ(r.err, "") << narrow(c.args);
        std::vector<std::string> out = lines(r.out);
        // This is an ASSERT because the next line indexes out[0], which must not happen on an
        // empty vector. It ends the whole test, so later rows are not run after such a failure.
        ASSERT_FALSE(out.empty()) << narrow(c.args);
        EXPECT_EQ(out[0], c.first) << narrow(c.args);
        // std::find compares complete lines, so a changed indent or a reworded tail in the help
        // text fails here even if the beginning still matches.
        for (const std::string& part : c.parts)
            EXPECT_NE(std::find(out.begin(), out.end(), part), out.end())
                << narrow(c.args) << ": " << part << "\n"
                << r.out;
    }
    // Every command the usage lists has its own help.
    for (const wchar_t* command : {L"status", L"read", L"dump", L"watch", L"metrics", L"revision",
                                   L"config get", L"config set", L"help"}) {
        // The two-word commands are passed as they are, so "help config get" reaches the tool as
        // three arguments.
        ToolRun r = run(std::wstring(L"help ") + command);
        EXPECT_EQ(r.exitCode, 0) << narrow(command);
        // rfind with position 0 can match only at the very start, which makes this a prefix test:
        // it returns 0 on a match and npos otherwise. The rest of the usage line is left open.
        EXPECT_EQ(lines(r.out).at(0).rfind("usage: tqzepctl " + narrow(command), 0), 0u) << r.out;
        // The example heading must be followed directly by a call of the same command, so a help
        // text copied from another command is caught. The leading newline ties the heading to the
        // start of a line.
        EXPECT_NE(r.out.find("\nexample:\n  tqzepctl " + narrow(command)), std::string::npos)
            << r.out;
        // Its exit statuses, which scripts rely on.
        EXPECT_NE(r.out.find("\nExit status"), std::string::npos) << r.out;
    }
}

// The conventions operators type by habit (git's, kubectl's, systemctl's),
// as the first lines each tool prints and its status.
TEST_F(TqzepctlCommandLine, ConventionsOperatorsTypeByHabit) {
    // The row "--json config get" below reads this file and expects dom 1 and stn 2 from it. The
    // two values differ, so a swap of the fields would show.
    writeFileText(configFile(sandbox), "[LumoIP]\r\nDom=1\r\nStn=2\r\n");
    // The rows of the table refer to this string and the next one instead of copying them, so both
    // have to be declared before the table and outlive it.
    const std::wstring ctl = siblingProgram(L"tqzepctl.exe");
    const std::wstring stack = siblingProgram(L"tqzep-stack.exe");
    const std::string usage = "usage: tqzepctl COMMAND [ARGUMENTS] [--json]";
    const std::string stackUsage =
        "usage: tqzep-stack [--accounts NAME:rw,NAME:r,...] [--interval MS] [--ticks N]";
    // Only first lines are kept here, because this test is about which answer wins and with what
    // status. An empty string means that the stream is expected to stay empty.
    struct Case {
        const std::wstring& program;
        std::wstring args;
        long status;
        std::string out; // the first line on standard output ("" for none)
        std::string err; // the first line on standard error ("" for none)
    };
    // Near misses such as "stauts" get a suggestion while "frobnicate", close to nothing, gets
    // none, and a suggestion leaves the status at 2: the tool does not run the command it guessed.
    // The mixed rows fix precedence, with help above version and above errors: "--version --help"
    // prints the usage, and "--stop --version" prints the version with status 0.
    const Case cases[] = {
        // A mistyped command or option: the nearest one, still a usage error.
        {ctl, L"stauts", 2, "", "unknown command: stauts (did you mean 'status'?)"},
        {ctl, L"statsu", 2, "", "unknown command: statsu (did you mean 'status'?)"},
        {ctl, L"revison", 2, "", "unknown command: revison (did you mean 'revision'?)"},
        {ctl, L"config gte", 2, "", "config needs get or set: gte (did you mean 'get'?)"},
        {ctl, L"read 4 --fromat hex", 2, "", "unknown option: --fromat (did you mean '--format'?)"},
        {ctl, L"watch --cuont 1", 2, "", "unknown option: --cuont (did you mean '--count'?)"},
        {ctl, L"help stauts", 2, "",
         "no help for an unknown command: stauts (did you mean 'status'?)"},
        {ctl, L"frobnicate", 2, "", "unknown command: frobnicate"},
        // A word starting with '-' is an option, before the command too.
        {ctl, L"--versoin", 2, "", "unknown option: --versoin (did you mean '--version'?)"},
        {ctl, L"--frobnicate status", 2, "", "unknown option: --frobnicate"},
        {ctl, L"--json", 2,
         "{\"schema\":1,\"command\":null,\"ok\":false,\"error\":{\"message\":\"a command is "
         "missing\"},\"exit_status\":2}",
         ""},
        // Global options before the command.
        {ctl, L"--json config get", 0,
         "{\"schema\":1,\"command\":\"config get\",\"ok\":true,\"dom\":1,\"stn\":2,\"dom_text\":"
         "\"1\",\"stn_text\":\"2\",\"exit_status\":0}",
         ""},
        {ctl, L"--json read 128", 2,
         "{\"schema\":1,\"command\":\"read\",\"ok\":false,\"error\":{\"message\":\"record number "
         "must be 0 to 127: 128\"},\"exit_status\":2}",
         ""},
        {ctl, L"--json stauts", 2,
         "{\"schema\":1,\"command\":null,\"ok\":false,\"error\":{\"message\":\"unknown command: "
         "stauts (did you mean 'status'?)\"},\"exit_status\":2}",
         ""},
        {ctl, L"--json metrics", 2,
         "{\"schema\":1,\"command\":\"metrics\",\"ok\":false,\"error\":{\"message\":\"unknown "
         "option: --json\"},\"exit_status\":2}",
         ""},
        // --help wins over every other word.
        {ctl, L"--version --help", 0, usage, ""},
        {ctl, L"--help --version", 0, usage, ""},
        {ctl, L"stauts --help", 0, usage, ""},
        {ctl, L"--frobnicate -h", 0, usage, ""},
        {ctl, L"read 128 --fromat x --help", 0,
         "usage: tqzepctl read N [--format F[,F...]] [--size BYTES] [--json]", ""},
        {ctl, L"help --help", 0, "usage: tqzepctl help [COMMAND]", ""},
        // help COMMAND.
        {ctl, L"help metrics", 0, "usage: tqzepctl metrics [--output FILE]", ""},
        {ctl, L"help config get", 0, "usage: tqzepctl config get [--json]", ""},
        // The simulator's version, and its help winning too.
        {stack, L"--version", 0, "tqzep-stack 1.0.0", ""},
        {stack, L"--stop --version", 0, "tqzep-stack 1.0.0", ""},
        {stack, L"--version --help", 0, stackUsage, ""},
        {stack, L"--frobnicate --help", 0, stackUsage, ""},
        {stack, L"--stpo", 2, "", "tqzep-stack: unknown option: --stpo (did you mean '--stop'?)"},
        {stack, L"--verison", 2, "",
         "tqzep-stack: unknown option: --verison (did you mean '--version'?)"},
    };
    for (const Case& c : cases) {
        ToolRun r = run(c.args, c.program);
        // Two programs share the table, so the failure text starts with the program's file name.
        // If the path had no backslash, rfind would give npos, and npos + 1 wraps to 0, which
        // keeps the whole string.
        const std::string shown =
            narrow(c.program.substr(c.program.rfind(L'\\') + 1)) + " " + narrow(c.args);
        EXPECT_EQ(r.exitCode, c.status) << shown << "\n" << r.err;
        const std::vector<std::string> out = lines(r.out);
        const std::vector<std::string> err = lines(r.err);
        // The empty case is turned into an empty string before indexing, which lets rows that
        // expect no output go through the same comparison as the others.
        EXPECT_EQ(out.empty() ? std::string() : out[0], c.out) << shown;
        EXPECT_EQ(err.empty() ? std::string() : err[0], c.err) << shown;
    }
}

// Gives a file another file version: its version resource read with the
// system's calls, changed and written back with them. 0 when that worked,
// otherwise the last error.
DWORD setFileVersion(const std::wstring& path, WORD major, WORD minor, WORD patch, WORD build) {
    // The size call wants a place for a handle value that it merely sets to zero; nothing here
    // uses it.
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<BYTE> block(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The order of the three conditions matters: the block is empty when the size is 0, so it must
    // not be read then, and VerQueryValueW can look into the block only after GetFileVersionInfoW
    // has filled it. On success info points into the block, so the assignments below change the
    // bytes that are written back.
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length))
        return GetLastError();
    info->dwFileVersionMS = MAKELONG(minor, major);
    info->dwFileVersionLS = MAKELONG(build, patch);
    // The resource is as long as its first field says; the rest is the reader's room.
    const WORD resourceLength = *reinterpret_cast<const WORD*>(block.data());
    // TRUE drops the resources the file already has, so the version written below is the only one
    // left and no older one in another language can be found instead. The file's other resources
    // go with it, which is acceptable for a throwaway copy but not for the DLL the other tests
    // use.
    HANDLE update = BeginUpdateResourceW(path.c_str(), TRUE);
    if (update == nullptr)
        return GetLastError();
    if (!UpdateResourceW(update, MAKEINTRESOURCEW(16) /* RT_VERSION */, MAKEINTRESOURCEW(1),
                         MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), block.data(),
                         resourceLength)) {
        // The error is saved first because EndUpdateResourceW may set another one. Its TRUE
        // discards the update, so the file stays as it was.
        const DWORD error = GetLastError();
        EndUpdateResourceW(update, TRUE);
        return error;
    }
    // The file is changed at this call, not at UpdateResourceW, so its failure has to be reported
    // as well. FALSE means that the collected changes are written.
    return EndUpdateResourceW(update, FALSE) ? 0 : GetLastError();
}

// Runs the tool twice, from its usual place and from a copied folder whose DLL carries a different
// version. The second run shows that path and version come from the DLL that was loaded and not
// from constants built into the tool.
TEST_F(TqzepctlCommandLine, VersionNamesTheToolAndTheDllItLoaded) {
    ToolRun beside = run(L"--version");
    EXPECT_EQ(beside.exitCode, 0) << beside.err;
    // The tool's version has three parts and the DLL's has four, the latter being the form of a
    // Windows file version.
    EXPECT_EQ(beside.out, "tqzepctl 1.0.0\nTQZEPManagerLib.dll 1.0.0.0 " +
                              narrow(siblingProgram(L"TQZEPManagerLib.dll")) + "\n");

    // A copy of both elsewhere: the line shows the copy that was loaded, its
    // whole path even where a name has characters the code page lacks.
    const std::wstring folder = sandbox.root() + L"\\copy \u65E5\u672C";
    const std::string shownFolder = narrow(sandbox.root()) + "\\copy ??";
    createFolders(folder);
    // Both copies are ASSERTs, because the run below would otherwise fail for a reason that has
    // nothing to do with the version line.
    ASSERT_TRUE(CopyFileW(siblingProgram(L"tqzepctl.exe").c_str(),
                          (folder + L"\\tqzepctl.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(siblingProgram(L"TQZEPManagerLib.dll").c_str(),
                          (folder + L"\\TQZEPManagerLib.dll").c_str(), FALSE));
    // Another version than the tool's: the line shows the DLL's own.
    ASSERT_EQ(setFileVersion(folder + L"\\TQZEPManagerLib.dll", 9, 8, 7, 6), 0u);
    // The version had to be changed before this run: Windows does not let a DLL be written to
    // while a process has it loaded.
    ToolRun copy = run(L"--version", folder + L"\\tqzepctl.exe");
    EXPECT_EQ(copy.exitCode, 0) << copy.err;
    EXPECT_EQ(copy.out, "tqzepctl 1.0.0\nTQZEPManagerLib.dll 9.8.7.6 " + shownFolder +
                            "\\TQZEPManagerLib.dll\n");
}

// The DLL is looked for beside the tool only; what is wrong with it is named,
// in text and in JSON alike.
TEST_F(TqzepctlCommandLine, WithoutItsDllBesideIt) {
    const std::wstring folder = sandbox.root() + L"\\alone \u65E5";
    // The folder's single character outside the code page becomes a single question mark in the
    // tool's messages, in text and in JSON.
    const std::string shownDll = narrow(sandbox.root()) + "\\alone ?\\TQZEPManagerLib.dll";
    createFolders(folder);
    // This copy of the tool has no DLL in its folder, although one stands beside the original. If
    // the tool searched anywhere that leads to that one, the runs below would succeed instead of
    // failing.
    const std::wstring lonely = folder + L"\\tqzepctl.exe";
    ASSERT_TRUE(CopyFileW(siblingProgram(L"tqzepctl.exe").c_str(), lonely.c_str(), FALSE));
    // The text ends with a newline because it is compared with the whole of standard error; the
    // JSON check further down cuts that last character off. 0x0000007E is 126, the code the JSON
    // form gives in decimal.
    const std::string missing = "TQZEPManagerLib.dll not found beside tqzepctl.exe: " + shownDll +
                                " (tqzepctl loads it from its own folder only); error 0x0000007E "
                                "(module not found)\n";
    struct Case {
        std::wstring args;
        std::string out, err;
    };
    // --version can still answer for the tool itself, so its own line appears on standard output
    // before the missing DLL is reported on standard error. The status is 3 for both rows, so a
    // script notices even when part of the answer was printed.
    const Case cases[] = {
        {L"revision", "", missing},
        {L"--version", "tqzepctl 1.0.0\n", missing},
    };
    for (const Case& c : cases) {
        ToolRun r = run(c.args, lonely);
        EXPECT_EQ(r.exitCode, 3) << narrow(c.args);
        EXPECT_EQ(r.out, c.out) << narrow(c.args);
        EXPECT_EQ(r.err, c.err) << narrow(c.args);
    }
    // The command line is checked first: a wrong one is named as such.
    for (const wchar_t* args : {L"read 128", L"read 69 --format dec", L"metrics --count 1"}) {
        // These lines are wrong in themselves, so they must end with 2 and not with the 3 of a
        // missing DLL. That holds as long as the arguments are checked before the DLL is loaded,
        // including the check of a format against the record's size.
        ToolRun usage = run(args, lonely);
        EXPECT_EQ(usage.exitCode, 2) << narrow(args);
        EXPECT_EQ(usage.err.find("TQZEPManagerLib.dll"), std::string::npos) << usage.err;
    }
    ToolRun json = run(L"read 4 --json", lonely);
    EXPECT_EQ(json.exitCode, 3);
    EXPECT_EQ(json.err, "");
    // With --json the same sentence moves into the message field, without its line end and with
    // the backslashes of its path doubled. The code appears both as the decimal 126 and as
    // 0x0000007E.
    EXPECT_EQ(json.out, "{\"schema\":1,\"command\":\"read\",\"ok\":false,\"error\":{\"code\":126,"
                        "\"code_hex\":\"0x0000007E\",\"name\":\"module not found\",\"message\":\"" +
                            jsonEscaped(missing.substr(0, missing.size() - 1)) +
                            "\"},\"exit_status\":3}\n");

    // A file of that name that is no 64-bit DLL.
    writeFileText(folder + L"\\TQZEPManagerLib.dll", "not a program\n");
    // The file is now found but cannot be loaded, so the message must change from "not found" to
    // what is wrong with the file, and the code from 0x7E to 0xC1. The status stays 3.
    ToolRun foreign = run(L"revision", lonely);
    EXPECT_EQ(foreign.exitCode, 3);
    EXPECT_EQ(foreign.err, shownDll + " is not a 64-bit Windows DLL; error 0x000000C1 (not a valid "
                                      "Windows program)\n");
}

// Without its DLL nothing tells whether a stack runs: status says so with
// the 4 of "cannot tell" (never the 3 of a stopped stack), its stack line
// naming why, in text and JSON alike.
TEST_F(TqzepctlCommandLine, StatusWithoutItsDllCannotTell) {
    const std::wstring folder = sandbox.root() + L"\\alone";
    createFolders(folder);
    const std::wstring lonely = folder + L"\\tqzepctl.exe";
    ASSERT_TRUE(CopyFileW(siblingProgram(L"tqzepctl.exe").c_str(), lonely.c_str(), FALSE));
    // Unlike the text in the test before, this one has no newline at the end, because it is placed
    // inside parentheses in the stack line and inside a JSON string.
    const std::string missing =
        "TQZEPManagerLib.dll not found beside tqzepctl.exe: " + narrow(folder) +
        "\\TQZEPManagerLib.dll (tqzepctl loads it from its own folder "
        "only); error 0x0000007E (module not found)";
    // The full reason with the path is given once, in the stack line; the five lines that depend
    // on reading through the DLL carry this shorter form.
    const std::string notRead =
        "not read: TQZEPManagerLib.dll is not loaded; error 0x0000007E (module not found)";
    ToolRun status = run(L"status", lonely);
    // status treats the missing DLL as an answer, not as a failed command: it prints its full
    // report on standard output, leaves standard error empty and ends with 4, where revision and
    // read end with 3.
    EXPECT_EQ(status.exitCode, 4);
    EXPECT_EQ(status.err, "");
    // The complete list is compared, so a line that is added, dropped or moved in the report has
    // to be changed here as well. The mapping and the log folder have wordings of their own, since
    // nothing was attached and this process writes no log.
    EXPECT_EQ(lines(status.out),
              (std::vector<std::string>{
                  "stack:          unknown (" + missing + ")",
                  "function state: " + notRead,
                  "stop reason:    " + notRead,
                  "revision:       " + notRead,
                  "configuration:  " + notRead,
                  "status area:    " + notRead,
                  "mapping:        none (not attached)",
                  "log folder:     none: TQZEPManagerLib.dll is not loaded (this process does not "
                  "log)",
              }));

    ToolRun json = run(L"status --json", lonely);
    EXPECT_EQ(json.exitCode, 4);
    EXPECT_EQ(json.err, "");
    const std::string out = json.out;
    // Only the beginning and the end of the object are checked. The first part closes the error
    // and the stack object, which shows that nothing follows the message there; the second runs to
    // the final newline, so the exit status is the last field.
    for (const std::string& part :
         {std::string("{\"schema\":1,\"command\":\"status\",\"ok\":false,\"stack\":{"
                      "\"presence\":\"unknown\",\"text\":\"unknown\",\"error\":{\"code\":126,"
                      "\"code_hex\":\"0x0000007E\",\"name\":\"module not found\",\"message\":\"") +
              jsonEscaped(missing) + "\"}},",
          std::string("\"log_folder\":null,\"no_log_reason\":\"TQZEPManagerLib.dll is not "
                      "loaded\",\"exit_status\":4}\n")})
        EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
}

// The JSON form splits what the text form prints on two lines into separate fields, for a tool
// that finds its DLL.
TEST_F(TqzepctlCommandLine, VersionAsJson) {
    ToolRun r = run(L"--version --json");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The path is the one field whose value depends on the machine, so it is computed here and its
    // backslashes are doubled to match the tool's output.
    EXPECT_EQ(r.out, "{\"schema\":1,\"command\":\"version\",\"ok\":true,\"version\":\"1.0.0\","
                     "\"dll_version\":\"1.0.0.0\",\"dll_path\":\"" +
                         jsonEscaped(narrow(siblingProgram(L"TQZEPManagerLib.dll"))) +
                         "\",\"exit_status\":0}\n");
}

// A DLL from before the presence query still serves every command; the
// stack's presence is then unknown: said so, status 4 as an init script's
// "cannot tell", and in the metrics as not up with the state "unknown".
TEST_F(TqzepctlCommandLine, ADllWithoutThePresenceQuery) {
    const std::wstring folder = sandbox.root() + L"\\older";
    createFolders(folder);
    // Only the tool is copied. The DLL is written further down from bytes changed in memory, so
    // the one the other tests load is not modified.
    ASSERT_TRUE(CopyFileW(siblingProgram(L"tqzepctl.exe").c_str(),
                          (folder + L"\\tqzepctl.exe").c_str(), FALSE));
    // The export's name spelled otherwise wherever the file holds it.
    std::vector<uint8_t> dll = readFileBytes(siblingProgram(L"TQZEPManagerLib.dll"));
    const std::string name = "GetSoftLumoIpStackPresence";
    int renamed = 0;
    // Each hit gets its last letter replaced, which turns the name into
    // GetSoftLumoIpStackPresencX. The length stays the same, so nothing in the file shifts and its
    // offsets remain valid. The search goes on one byte after the hit, which cannot pass the end
    // because a hit is longer than one byte.
    for (auto at = std::search(dll.begin(), dll.end(), name.begin(), name.end()); at != dll.end();
         at = std::search(at + 1, dll.end(), name.begin(), name.end())) {
        at[name.size() - 1] = 'X';
        ++renamed;
    }
    // Without this check a DLL in which the name was not found would be tested unchanged, and the
    // failures below would point at the tool instead of at this preparation.
    ASSERT_GT(renamed, 0);
    writeFileBytes(folder + L"\\TQZEPManagerLib.dll", dll);
    writeFileText(revisionFile(sandbox), "R4.00.00T2024\n");
    const std::wstring tool = folder + L"\\tqzepctl.exe";

    // A command that does not need the missing export must work as usual: the DLL is loaded, the
    // status is 0, and the revision is shown up to the T, so R4.00.00T2024 gives R4.00.00.
    ToolRun revision = run(L"revision", tool);
    EXPECT_EQ(revision.exitCode, 0) << revision.err;
    EXPECT_EQ(revision.out, "R4.00.00\n");
    ToolRun status = run(L"status", tool);
    // The status is the same 4 as with no DLL at all, but the reason differs: here the DLL is
    // loaded and one function is missing, which is error 0x7F instead of 0x7E.
    EXPECT_EQ(status.exitCode, 4);
    EXPECT_EQ(lines(status.out).at(0),
              "stack:          unknown (this TQZEPManagerLib.dll has no GetSoftLumoIpStackPresence "
              "(an older one): whether a stack runs cannot be told; error 0x0000007F (procedure "
              "not found))");
    ToolRun metrics = run(L"metrics", tool);
    // The newlines on both sides make each search match a complete line of the metrics, so a value
    // such as 01 or a longer metric name would not pass. A stack that cannot be judged counts as 0
    // for up, and the state line tells it apart from a stopped one.
    EXPECT_NE(metrics.out.find("\ntqzep_stack_up 0\n"), std::string::npos) << metrics.out;
    EXPECT_NE(metrics.out.find("\ntqzep_stack_state{tqzep_stack_state=\"unknown\"} 1\n"),
              std::string::npos)
        << metrics.out;
    EXPECT_NE(metrics.out.find("\ntqzep_read_success 0\n"), std::string::npos) << metrics.out;
    // read reports the unknown presence inside its own answer, as a nested error with code 127,
    // which is 0x7F. Only that part is checked, since the record's value is not what this test is
    // about.
    ToolRun json = run(L"read 4 --json", tool);
    EXPECT_NE(json.out.find("\"stack\":{\"presence\":\"unknown\",\"text\":\"unknown\",\"error\":{"
                            "\"code\":127,"),
              std::string::npos)
        << json.out;
}

} // namespace
} // namespace tqtest
