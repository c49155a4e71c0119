// fake_tavren_io_run.cpp - spawns a program under the preloaded stand-in.

#include "fake_tavren_io_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace fake_tavren_io {

namespace {

// Runs a program with a preloaded library inside a private temporary directory and hands back what
// it left there, and builds the call logs that tests compare with it. SetUp makes the directory,
// each run clears it, writes the input files, passes settings through the environment, waits for
// the child and reads the results, and TearDown removes it. Every file a run may create there must
// be in this list, because rmdir removes only an empty directory.
const char *const kFiles[] = {"in", "out", "err", "cmos", "log", "backing"};

std::string slurp(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

Lines lines_of(const std::string &path)
{
	Lines lines;
	std::ifstream in(path);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

// Borrows the strings' own buffers, so the vector must stay alive and unchanged while the list is
// in use. The closing null is how posix_spawn finds the end of argv and of the environment.
std::vector<char *> pointers(std::vector<std::string> &strings)
{
	std::vector<char *> list;
	for (std::string &s : strings)
		list.push_back(s.data());
	list.push_back(nullptr);
	return list;
}

}  // namespace

const std::vector<NotThePortDevice> &not_the_port_device()
{
	// clang-format off
	static const std::vector<NotThePortDevice> devices = {
		{"regular file", Backing::kRegularFile, kOpenFailed,
		 {"open O_RDWR", "close"}},
		{"FIFO", Backing::kFifo, kOpenFailed, {"open O_RDWR", "close"}},
		{"/dev/null", Backing::kNull, kNotPortDevice,
		 {"open O_RDWR", "write 0x70 answered 112",
		  "read 0x71 answered 0", "read 0x71 answered 0", "close"}},
		{"/dev/zero", Backing::kZero, kNotPortDevice,
		 {"open O_RDWR", "write 0x70 answered 112",
		  "read 0x71 answered 113", "close"}},
	};
	// clang-format on
	return devices;
}

Lines set_sequence(const std::string &current, const std::string &written)
{
	Lines calls = get_sequence(current);
	// Goes in just before the final "close", after however many reads there were: 0x45 to 0xd5
	// gives open, select, read 0x45, write 0xd5, close.
	calls.insert(calls.end() - 1, "write 0x71 " + written);
	return calls;
}

Lines get_sequence(const std::string &current)
{
	Lines calls = {"open O_RDWR", "write 0x70 0x47",
		       "read 0x71 " + current};
	if (current == "0x00")
		calls.push_back("read 0x71 0x00 over 0xff");
	calls.push_back("close");
	return calls;
}

void ProgramTest::SetUp()
{
	// A writable array, since mkdtemp replaces the X's in place.
	char pattern[] = "/tmp/power-delay-e2e-XXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	dir_ = pattern;
}

void ProgramTest::TearDown()
{
	for (const char *name : kFiles)
		unlink((dir_ + "/" + name).c_str());
	rmdir(dir_.c_str());
}

Result ProgramTest::run(const Invocation &how)
{
	const std::string in = dir_ + "/in", err = dir_ + "/err",
			  cmos_file = dir_ + "/cmos", log = dir_ + "/log";
	const std::string out =
		how.stdout_path ? how.stdout_path : dir_ + "/out";
	// A test may call run many times. The output files are opened without O_TRUNC and mkfifo fails
	// on an existing name, so leftovers must go first.
	for (const char *name : kFiles)
		unlink((dir_ + "/" + name).c_str());
	// The temporary stream closes at the end of the statement, so the input is on disk before the
	// child starts.
	std::ofstream(in, std::ios::binary) << how.input;
	if (how.cmos)
		std::ofstream(cmos_file) << *how.cmos << "\n";

	// This is the child's whole environment; nothing is inherited from the test process.
	std::vector<std::string> env = {
		std::string("LD_PRELOAD=") + FAKE_TAVREN_IO,
		"FAKE_TAVREN_IO_CMOS=" + cmos_file,
		"FAKE_TAVREN_IO_LOG=" + log,
		"FAKE_TAVREN_IO_FAIL=" + std::to_string(how.failing),
		"FAKE_TAVREN_IO_ANSWER=" + std::to_string(how.answer),
		// The sanitized build: the stand-in comes before the
		// sanitizer runtime in the preload order.
		"ASAN_OPTIONS=verify_asan_link_order=0",
	};
	if (how.store)
		env.push_back(std::string("FAKE_TAVREN_IO_STORE=") + how.store);
	const std::string backing = dir_ + "/backing";
	if (how.backing == Backing::kRegularFile)
		std::ofstream(backing) << "not a device\n";
	if (how.backing == Backing::kFifo) {
		// EXPECT rather than ASSERT, which cannot return from a function with a result.
		EXPECT_EQ(mkfifo(backing.c_str(), 0600), 0);
	}
	if (how.backing == Backing::kRegularFile ||
	    how.backing == Backing::kFifo)
		env.push_back("FAKE_TAVREN_IO_BACKING=" + backing);
	if (how.backing == Backing::kNull || how.backing == Backing::kZero) {
		env.push_back(std::string("FAKE_TAVREN_IO_BACKING=") +
			      (how.backing == Backing::kNull ? "/dev/null"
							     : "/dev/zero"));
		env.push_back("FAKE_TAVREN_IO_REAL=1");
	}
	std::vector<std::string> argv = {how.program};
	argv.insert(argv.end(), how.args.begin(), how.args.end());

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(),
					 O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
					 O_WRONLY | O_CREAT, 0600);
	posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
					 O_WRONLY | O_CREAT, 0600);
	pid_t pid;
	// Both pointer lists are temporaries that last until this call returns, which is long enough.
	int rc = posix_spawn(&pid, how.program, &actions, nullptr,
			     pointers(argv).data(), pointers(env).data());
	posix_spawn_file_actions_destroy(&actions);

	Result r = {-1, "", "", "", {}};
	EXPECT_EQ(rc, 0) << "cannot start " << how.program;
	// No child exists and pid is unset, so there is nothing to wait for; status stays -1.
	if (rc != 0)
		return r;
	int wstatus = 0;
	EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
	r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
	if (!how.stdout_path)
		r.out = slurp(out);
	r.err = slurp(err);
	r.log = lines_of(log);
	std::ifstream cmos_in(cmos_file);
	// Drops the newline, and leaves "" if the file does not exist.
	std::getline(cmos_in, r.cmos);
	return r;
}

}  // namespace fake_tavren_io
