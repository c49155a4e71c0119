// tavren_delay.cpp - tavren-delay: shows and sets the Delay ON and Delay OFF
// fields of the delay register from the command line, for scripts.
//
//   tavren-delay [show]            the current settings
//   tavren-delay on SELECTION      set Delay ON, SELECTION '0' to '8'
//   tavren-delay off SELECTION     set Delay OFF, SELECTION '0' to '8'
//   tavren-delay --help
//
// A change goes through DelayON_Change / DelayOFF_Change (the other field is
// kept as read); the register is then read back, compared with the value
// written and shown. The register unit prints its own failure messages on
// standard output; this program adds one line naming what failed on
// standard error. Exit statuses and messages: tavren-delay.1.

#include "Delay_Set.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

// The synopsis goes to standard error after a usage error, the whole text
// to standard output for --help.
const char kSynopsis[] = "usage: tavren-delay [show]\n"
			 "       tavren-delay on SELECTION\n"
			 "       tavren-delay off SELECTION\n"
			 "       tavren-delay --help\n";
// The rest of --help, around the list of Delay ON selections.
const char kDetailsHead[] =
	"\n"
	"Shows or sets the board's power delays (CMOS register 0x47, through\n"
	"/dev/TAVREN_IO). A new setting takes effect after the next restart.\n"
	"\n"
	"  show            print the Delay ON and Delay OFF settings (default)\n"
	"  on SELECTION    set Delay ON, keep Delay OFF; SELECTION is one of\n";
const char kSelectionIndent[] = "                  ";
const char kDetailsTail[] =
	"  off SELECTION   set Delay OFF, keep Delay ON; SELECTION 0 turns it\n"
	"                  off, 1 to 8 select index 0 to 7\n"
	"\n"
	"After a change the register is read back and shown; a value read back\n"
	"that differs from the one written is a failure.\n"
	"Exit status: 0 done, 1 device or transfer failure or a change that\n"
	"did not take, 2 usage error.\n";

const char kName[] = "tavren-delay";

const int kExitFailure = 1;
const int kExitUsage = 2;

// Delay ON times by selection, in the words of delayon-setup's menu.
const char *const kDelayOnTimes[DELAY_SELECTIONS] = DELAY_ON_TIMES;

// --help: the synopsis, then the details with the selections four a line.
void print_help()
{
	fputs(kSynopsis, stdout);
	fputs(kDetailsHead, stdout);
	for (int sel = 0; sel < DELAY_SELECTIONS; sel++) {
		if (sel % 4 == 0)
			fputs(kSelectionIndent, stdout);
		printf("%d (%s),", sel, kDelayOnTimes[sel]);
		if (sel == DELAY_SELECTIONS - 1)
			fputs(" as in delayon-setup's menu\n", stdout);
		else
			fputs(sel % 4 == 3 ? "\n" : " ", stdout);
	}
	fputs(kDetailsTail, stdout);
}

struct Command {
	const char *name;
	const char *field;
	int (*change)(char selection, unsigned char *written);
};

const Command kSetCommands[] = {
	{"on", "Delay ON", DelayON_Change},
	{"off", "Delay OFF", DelayOFF_Change},
};

// The selection a field's bits stand for: 0 when they are all clear, 1 to 8
// when the enable bit is set, -1 when only index bits are set.
int selection_of(unsigned bits, unsigned char enable, unsigned shift)
{
	if (bits == 0)
		return 0;
	if (!(bits & enable))
		return -1;
	return static_cast<int>((bits >> shift) & DELAY_INDEX_MASK) + 1;
}

void print_settings(unsigned char reg)
{
	unsigned bits = reg & DELAY_ON_FIELD;
	int sel = selection_of(bits, DELAY_ON_ENABLE, DELAY_ON_SHIFT);

	if (sel < 0)
		printf("Delay ON: no selection (bits 0x%02x)\n", bits);
	else
		printf("Delay ON: %s (selection %d)\n", kDelayOnTimes[sel],
		       sel);

	bits = reg & DELAY_OFF_FIELD;
	sel = selection_of(bits, DELAY_OFF_ENABLE, DELAY_OFF_SHIFT);
	if (sel < 0)
		printf("Delay OFF: no selection (bits 0x%02x)\n", bits);
	else if (sel == 0)
		printf("Delay OFF: off (selection 0)\n");
	else
		printf("Delay OFF: index %d (selection %d)\n", sel - 1, sel);
}

// One line on standard error, the program's name first, and after a usage
// error the synopsis. Returns status.
__attribute__((format(printf, 2, 3))) int complain(int status,
						   const char *format, ...)
{
	va_list ap;

	fprintf(stderr, "%s: ", kName);
	va_start(ap, format);
	vfprintf(stderr, format, ap);
	va_end(ap);
	fputc('\n', stderr);
	if (status == kExitUsage)
		fputs(kSynopsis, stderr);
	return status;
}

// The exit status, once standard output has been written out: a script
// must not take settings it never received for a success.
int finish(int status)
{
	if (fflush(stdout) != 0 || ferror(stdout))
		return complain(kExitFailure,
				"cannot write to standard output");
	return status;
}

int show()
{
	unsigned char reg;

	if (Delay_Get(&reg) < 0)
		return complain(kExitFailure, "cannot read the delay register");
	print_settings(reg);
	return 0;
}

// The change, then the read-back: the register must hold exactly the value
// written (the new field and the other one as it was read).
int set(const Command &cmd, char selection)
{
	unsigned char written, reg;

	if (cmd.change(selection, &written) < 0)
		return complain(kExitFailure, "%s not set", cmd.field);
	if (Delay_Get(&reg) < 0)
		return complain(
			kExitFailure,
			"%s set, but the delay register cannot be read back",
			cmd.field);
	if (reg != written)
		return complain(
			kExitFailure,
			"%s written as 0x%02x, but the delay register reads back 0x%02x",
			cmd.field, written, reg);
	print_settings(reg);
	return 0;
}

bool is_selection(const char *arg)
{
	return arg[0] >= '0' && arg[0] <= '8' && arg[1] == '\0';
}

}  // namespace

int main(int argc, char **argv)
{
	const char *cmd = argc > 1 ? argv[1] : "show";
	int operands = argc > 2 ? argc - 2 : 0;  // arguments after the command
	bool help = strcmp(cmd, "--help") == 0 || strcmp(cmd, "-h") == 0;

	if (help || strcmp(cmd, "show") == 0) {
		if (operands > 0)
			return complain(kExitUsage, "too many arguments");
		if (!help)
			return finish(show());
		print_help();
		return finish(0);
	}
	for (const Command &c : kSetCommands) {
		if (strcmp(cmd, c.name) != 0)
			continue;
		if (operands < 1)
			return complain(kExitUsage, "%s: missing SELECTION",
					c.name);
		if (operands > 1)
			return complain(kExitUsage, "too many arguments");
		if (!is_selection(argv[2]))
			return complain(
				kExitUsage,
				"%s: SELECTION must be one of 0 to 8, not '%s'",
				c.name, argv[2]);
		return finish(set(c, argv[2][0]));
	}
	return complain(kExitUsage, "unknown command '%s'", cmd);
}
