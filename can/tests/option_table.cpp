// option_table: tavren-cand's option table as the man page check reads it,
// one option a line: "--NAME|RANGE|DEFAULT", the range and the
// default as --help shows them ("" for none).
#include "options.h"

#include <stdio.h>

int main()
{
	for (size_t i = 0; i < cand_option_count; i++) {
		const cand_option *o = &cand_options[i];
		char range[128], def[256];

		cand_option_range(o, range, sizeof(range));
		cand_option_default(o, def, sizeof(def));
		printf("--%s|%s|%s\n", o->name, range, def);
	}
	return 0;
}
