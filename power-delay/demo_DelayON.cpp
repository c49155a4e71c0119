// demo_DelayON.cpp - delayon-setup: lets the operator pick the Delay ON time
// and writes it into the delay register. Reads one character, always exits 0,
// writes nothing to standard error.

#include "Delay_Set.h"

#include <stdio.h>

namespace {

// The texts are the program's interface, letter for letter: operators'
// scripts and documents match them, misspellings included ("wnat",
// "vlaue", "restar"). Do not correct them.
const char kMenuTitle[] = "Please select what you wnat to set:";
const char *const kDelayOnTimes[DELAY_SELECTIONS] = DELAY_ON_TIMES;
const char kPrompt[] = "Please select the value of Delay ON(0~8):";
const char kRestartNotice[] =
	"The setting vlaue will be available after you restar system.";

const unsigned kHighestSelection = DELAY_SELECTIONS - 1;

}  // namespace

int main()
{
	char selection;

	puts(kMenuTitle);
	for (unsigned i = 0; i < DELAY_SELECTIONS; i++)
		printf("%u) Set time of Delay ON to %s\n", i, kDelayOnTimes[i]);
	printf("%s", kPrompt);

	// "%c" skips no white space: a lone Enter yields '\n'. End of input
	// before any character counts as a wrong selection.
	if (scanf("%c", &selection) == 1 &&
	    static_cast<unsigned>(selection - '0') <= kHighestSelection)
		DelayON_Set(selection);
	else
		puts(DELAY_WRONG_SELECTION);

	puts(kRestartNotice);
	return 0;
}
