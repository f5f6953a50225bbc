#pragma once
// How many processors this process can keep busy, for choosing how many helpers run at once. The
// machine's count overstates it wherever the process is confined: to some processors (taskset, a
// container's cpuset) or to a CPU quota of its control group (a container's CPU limit). Helpers past
// that count only share the same processors and add memory.

// The processors the process's affinity mask allows, lowered to the smallest CPU quota of its control
// group and the groups above it (version 2, else version 1); at least 1.
unsigned PL_Processor_UsableCount();

// Only the affinity mask's count; at least 1.
unsigned PL_Processor_AffinityCount();
