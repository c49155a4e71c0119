// demo_DelayON.cpp - delayon-setup: lets the operator pick the Delay ON time
// and writes it into the delay register. Reads one character, always exits 0,
// writes nothing to standard error.

#include "Delay_Set.h"

#include <stdio.h>

namespace {

const char *const kMenu[] = {
	"Please select what you wnat to set:",
	"0) Set time of Delay ON to 0 sec",
	"1) Set time of Delay ON to 10 sec",
	"2) Set time of Delay ON to 30 sec",
	"3) Set time of Delay ON to 1 min",
	"4) Set time of Delay ON to 5 min",
	"5) Set time of Delay ON to 10 min",
	"6) Set time of Delay ON to 15 min",
	"7) Set time of Delay ON to 30 min",
	"8) Set time of Delay ON to 1 hour",
};
const char kPrompt[] = "Please select the value of Delay ON(0~8):";
const char kWrongSelection[] =
	"The number of you select is wrong, please execute this program again.";
const char kRestartNotice[] =
	"The setting vlaue will be available after you restar system.";

const unsigned kHighestSelection = 8;

}  // namespace

int main()
{
	char selection;

	for (const char *line : kMenu)
		puts(line);
	printf("%s", kPrompt);

	// "%c" skips no white space: a lone Enter yields '\n'. End of input
	// before any character counts as a wrong selection.
	if (scanf("%c", &selection) == 1 &&
	    static_cast<unsigned>(selection - '0') <= kHighestSelection)
		DelayON_Set(selection);
	else
		puts(kWrongSelection);

	puts(kRestartNotice);
	return 0;
}
