// delayon_setup_e2e_test.cpp - runs the real 32-bit delayon-setup with the
// preloaded fake /dev/TAVREN_IO (fake_tavren_io.cpp): standard input in,
// exact standard output, empty standard error, exit status, the register
// afterwards and the calls made on the device.
//
// DELAYON_SETUP and FAKE_TAVREN_IO are the paths of the two built files.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

const std::string kScreen =
	"Please select what you wnat to set:\n"
	"0) Set time of Delay ON to 0 sec\n"
	"1) Set time of Delay ON to 10 sec\n"
	"2) Set time of Delay ON to 30 sec\n"
	"3) Set time of Delay ON to 1 min\n"
	"4) Set time of Delay ON to 5 min\n"
	"5) Set time of Delay ON to 10 min\n"
	"6) Set time of Delay ON to 15 min\n"
	"7) Set time of Delay ON to 30 min\n"
	"8) Set time of Delay ON to 1 hour\n"
	"Please select the value of Delay ON(0~8):";
const std::string kWrong =
	"The number of you select is wrong, please execute this program "
	"again.\n";
const std::string kOpenFailed = "TAVREN_IO driver cannot be opened.\n";
const std::string kTransferFailed = "TAVREN_IO driver transfer failed.\n";
const std::string kRestart =
	"The setting vlaue will be available after you restar system.\n";

const Lines kNotOpened = {};
const Lines kOpenOnly = {"open O_RDWR"};

Lines full_sequence(const std::string &current, const std::string &written)
{
	return {"open O_RDWR", "write 0x70 0x47", "read 0x71 " + current,
		"write 0x71 " + written, "close"};
}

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

struct Result {
	int status;
	std::string out;
	std::string err;
	std::string cmos;  // register 0x47 afterwards, "" when absent
	Lines log;
};

class DelayOnSetup : public ::testing::Test {
protected:
	void SetUp() override
	{
		char pattern[] = "/tmp/delayon-e2e-XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		dir_ = pattern;
	}

	void TearDown() override
	{
		for (const char *name : {"in", "out", "err", "cmos", "log"})
			unlink((dir_ + "/" + name).c_str());
		rmdir(dir_.c_str());
	}

	// cmos: register 0x47 before the run; nullopt: the device is absent.
	Result run(const std::string &input, std::optional<std::string> cmos,
		int failing = 0, int answer = 1, Lines args = {})
	{
		const std::string in = dir_ + "/in", out = dir_ + "/out",
				  err = dir_ + "/err", cmos_file = dir_ + "/cmos",
				  log = dir_ + "/log";
		for (const std::string &f : {in, out, err, cmos_file, log})
			unlink(f.c_str());
		std::ofstream(in, std::ios::binary) << input;
		if (cmos)
			std::ofstream(cmos_file) << *cmos << "\n";

		std::vector<std::string> env = {
			std::string("LD_PRELOAD=") + FAKE_TAVREN_IO,
			"FAKE_TAVREN_IO_CMOS=" + cmos_file,
			"FAKE_TAVREN_IO_LOG=" + log,
			"FAKE_TAVREN_IO_FAIL=" + std::to_string(failing),
			"FAKE_TAVREN_IO_ANSWER=" + std::to_string(answer),
			// The sanitized build: the stand-in comes before
			// the sanitizer runtime in the preload order.
			"ASAN_OPTIONS=verify_asan_link_order=0",
		};
		std::vector<std::string> argv = {DELAYON_SETUP};
		argv.insert(argv.end(), args.begin(), args.end());

		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, STDIN_FILENO,
						 in.c_str(), O_RDONLY, 0);
		posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
						 out.c_str(),
						 O_WRONLY | O_CREAT, 0600);
		posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
						 err.c_str(),
						 O_WRONLY | O_CREAT, 0600);
		pid_t pid;
		int rc = posix_spawn(&pid, DELAYON_SETUP, &actions, nullptr,
				     pointers(argv).data(),
				     pointers(env).data());
		posix_spawn_file_actions_destroy(&actions);

		Result r = {-1, "", "", "", {}};
		EXPECT_EQ(rc, 0) << "cannot start " << DELAYON_SETUP;
		if (rc != 0)
			return r;
		int wstatus = 0;
		EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
		r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
		r.out = slurp(out);
		r.err = slurp(err);
		r.log = lines_of(log);
		std::ifstream cmos_in(cmos_file);
		std::getline(cmos_in, r.cmos);
		return r;
	}

private:
	static std::vector<char *> pointers(std::vector<std::string> &strings)
	{
		std::vector<char *> list;
		for (std::string &s : strings)
			list.push_back(s.data());
		list.push_back(nullptr);
		return list;
	}

	std::string dir_;
};

TEST_F(DelayOnSetup, InputsAndDevices)
{
	struct Case {
		const char *name;
		std::string input;
		std::optional<std::string> cmos;  // before; nullopt: absent
		int failing;
		int answer;
		std::string tail;   // what follows the prompt
		std::string after;  // register afterwards ("" when absent)
		Lines log;
	};
	const Case cases[] = {
		{"3 Enter", "3\n", "0x45", 0, 1, kRestart, "0xd5",
		 full_sequence("0x45", "0xd5")},
		{"3 Enter, device answers 0", "3\n", "0x45", 0, 0, kRestart,
		 "0xd5", full_sequence("0x45", "0xd5")},
		{"12 uses only the 1", "12\n", "0x45", 0, 1, kRestart, "0xc5",
		 full_sequence("0x45", "0xc5")},
		{"0 clears only Delay ON", "0\n", "0xff", 0, 1, kRestart,
		 "0x47", full_sequence("0xff", "0x47")},
		{"8 keeps Delay OFF", "8", "0x00", 0, 1, kRestart, "0xb8",
		 full_sequence("0x00", "0xb8")},
		{"space before the 3", " 3\n", "0x45", 0, 1, kWrong + kRestart,
		 "0x45", kNotOpened},
		{"lone Enter", "\n", "0x45", 0, 1, kWrong + kRestart, "0x45",
		 kNotOpened},
		{"9", "9\n", "0x45", 0, 1, kWrong + kRestart, "0x45",
		 kNotOpened},
		{"end of input", "", "0x45", 0, 1, kWrong + kRestart, "0x45",
		 kNotOpened},
		{"device absent", "5\n", std::nullopt, 0, 1,
		 kOpenFailed + kRestart, "", kOpenOnly},
		{"select fails", "3\n", "0x45", 1, 1,
		 kTransferFailed + kRestart, "0x45",
		 {"open O_RDWR", "write 0x70 0x47 failed", "close"}},
		{"read fails", "3\n", "0x45", 2, 1, kTransferFailed + kRestart,
		 "0x45",
		 {"open O_RDWR", "write 0x70 0x47", "read 0x71 failed",
		  "close"}},
		{"final write fails", "3\n", "0x45", 3, 0,
		 kTransferFailed + kRestart, "0x45",
		 {"open O_RDWR", "write 0x70 0x47", "read 0x71 0x45",
		  "write 0x71 0xd5 failed", "close"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Result r = run(c.input, c.cmos, c.failing, c.answer);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out, kScreen + c.tail);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.cmos, c.after);
		EXPECT_EQ(r.log, c.log);
	}
}

TEST_F(DelayOnSetup, ArgumentsAreIgnored)
{
	Result r = run("3\n", "0x45", 0, 1,
		    {"--device=/dev/null", "0x70", "9"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, kScreen + kRestart);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.cmos, "0xd5");
	EXPECT_EQ(r.log, full_sequence("0x45", "0xd5"));
}

}  // namespace
