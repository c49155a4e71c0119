// interface.cpp - the bridge's raw CAN socket on IFNAME.
#include "interface.h"

#include <errno.h>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <stdint.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// The link kinds that carry frames between programs of this machine only:
// a bridge to any other would put the bus's frames back onto a bus.
static const char *const VIRTUAL_KINDS[] = {"vcan", "vxcan"};

// Into *kind (n bytes), the link kind of interface index as rtnetlink
// tells it (IFLA_INFO_KIND), "" for a link without one. 0, or -1 with
// errno set.
static int link_kind(int index, char *kind, size_t n)
{
	struct {
		nlmsghdr nh;
		ifinfomsg ifi;
	} req{};
	alignas(nlmsghdr) char buf[16384];
	const int s =
		socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);

	if (s < 0)
		return -1;
	req.nh.nlmsg_len = sizeof(req);
	req.nh.nlmsg_type = RTM_GETLINK;
	// Without NLM_F_DUMP the kernel answers for ifi_index alone, so a single recv takes the whole
	// reply.
	req.nh.nlmsg_flags = NLM_F_REQUEST;
	req.nh.nlmsg_seq = 1;
	req.ifi.ifi_family = AF_UNSPEC;
	req.ifi.ifi_index = index;
	const ssize_t len = send(s, &req, sizeof(req), 0) < 0
				    ? -1
				    : recv(s, buf, sizeof(buf), 0);
	const int saved = errno;
	close(s);
	if (len < 0) {
		errno = saved;
		return -1;
	}
	// EPROTO stands for the malformed replies below (cut short, of another type, too small for an
	// ifinfomsg); an NLMSG_ERROR puts the kernel's own code in its place.
	errno = EPROTO;
	const auto *nh = reinterpret_cast<const nlmsghdr *>(buf);
	if (!NLMSG_OK(nh, size_t(len)))
		return -1;
	if (nh->nlmsg_type == NLMSG_ERROR) {
		const auto *e = static_cast<const nlmsgerr *>(NLMSG_DATA(nh));
		// The kernel sends its errno negated, -19 for ENODEV; a zero is a bare acknowledgement,
		// which does not answer the question and so counts as an error too.
		errno = e->error ? -e->error : EPROTO;
		return -1;
	}
	if (nh->nlmsg_type != RTM_NEWLINK ||
	    nh->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
		return -1;
	// A link without IFLA_LINKINFO keeps this empty string, which interface_kind_virtual does not
	// match, so such a link is refused.
	kind[0] = '\0';
	const auto *ifi = static_cast<const ifinfomsg *>(NLMSG_DATA(nh));
	int left = int(nh->nlmsg_len - NLMSG_LENGTH(sizeof(*ifi)));
	for (const rtattr *a = IFLA_RTA(ifi); RTA_OK(a, left);
	     a = RTA_NEXT(a, left)) {
		if (a->rta_type != IFLA_LINKINFO)
			continue;
		int info_left = int(RTA_PAYLOAD(a));
		for (const rtattr *i = static_cast<const rtattr *>(RTA_DATA(a));
		     RTA_OK(i, info_left); i = RTA_NEXT(i, info_left)) {
			if (i->rta_type != IFLA_INFO_KIND)
				continue;
			size_t k =
				strnlen(static_cast<const char *>(RTA_DATA(i)),
					RTA_PAYLOAD(i));
			// Longer than any virtual kind: cut, still no match.
			if (k >= n)
				k = n - 1;
			memcpy(kind, RTA_DATA(i), k);
			kind[k] = '\0';
		}
	}
	return 0;
}

bool interface_kind_virtual(const char *kind)
{
	for (const char *v : VIRTUAL_KINDS) {
		if (!strcmp(kind, v))
			return true;
	}
	return false;
}

// IFNAME's index and whether it is up, when it exists and is a virtual CAN
// interface.
static interface_error check_interface(int s, const char *name, int *index,
				       bool *up)
{
	// One ifreq serves the three requests: the name stays, but index, hardware address and flags
	// share a union, so the index is copied out before the next ioctl overwrites it.
	ifreq ifr{};

	// The name fits because interface_open has already refused one of IFNAMSIZ bytes or more.
	strcpy(ifr.ifr_name, name);
	if (ioctl(s, SIOCGIFINDEX, &ifr) < 0)
		return INTERFACE_MISSING;
	*index = ifr.ifr_ifindex;
	if (ioctl(s, SIOCGIFHWADDR, &ifr) < 0 ||
	    ifr.ifr_hwaddr.sa_family != ARPHRD_CAN)
		return INTERFACE_NOT_CAN;
	// A real controller's interface is ARPHRD_CAN as well; the link kind tells it from a virtual
	// one.
	char kind[32];
	if (link_kind(*index, kind, sizeof(kind)))
		return INTERFACE_KIND_UNKNOWN;
	if (!interface_kind_virtual(kind))
		return INTERFACE_NOT_VIRTUAL;
	if (ioctl(s, SIOCGIFFLAGS, &ifr) < 0)
		return INTERFACE_MISSING;
	*up = (ifr.ifr_flags & IFF_UP) != 0;
	return INTERFACE_OK;
}

// A buffer of size bytes, by force where the caller may, else up to the
// kernel's cap.
static void set_buffer(int s, int force, int plain, int size)
{
	// A refusal of the plain option too is passed over: the socket then keeps the size it had.
	if (setsockopt(s, SOL_SOCKET, force, &size, sizeof(size)) < 0)
		setsockopt(s, SOL_SOCKET, plain, &size, sizeof(size));
}

// Every frame kind in, the buffers, and the receive buffer granted.
static interface_error set_up_socket(int s, int *rcvbuf)
{
	const int on = 1;
	const can_err_mask_t all_errors = CAN_ERR_MASK;
	const socklen_t mask_len = sizeof(all_errors);
	socklen_t len = sizeof(*rcvbuf);

	setsockopt(s, SOL_CAN_RAW, CAN_RAW_FD_FRAMES, &on, sizeof(on));
	if (setsockopt(s, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &all_errors,
		       mask_len) < 0)
		return INTERFACE_SETUP;
	set_buffer(s, SO_RCVBUFFORCE, SO_RCVBUF, INTERFACE_SOCKET_BUFFER);
	set_buffer(s, SO_SNDBUFFORCE, SO_SNDBUF, INTERFACE_SOCKET_BUFFER);
	// Linux doubles the size it is given to cover its bookkeeping and reports that, so 1048576
	// granted in full reads back as 2097152; 0 means unknown.
	if (getsockopt(s, SOL_SOCKET, SO_RCVBUF, rcvbuf, &len) < 0)
		*rcvbuf = 0;
	return INTERFACE_OK;
}

static interface_error bind_to(int s, int index)
{
	sockaddr_can addr{};
	const auto *a = reinterpret_cast<const sockaddr *>(&addr);

	addr.can_family = AF_CAN;
	// Index 0 would bind to every CAN interface, so this has to be the index check_interface
	// found.
	addr.can_ifindex = index;
	if (bind(s, a, sizeof(addr)) < 0)
		return INTERFACE_BIND;
	return INTERFACE_OK;
}

// The steps run in order until one returns non-zero. Options are set before the bind, so that the
// first frame from IFNAME already meets the error mask and the buffers; itf is written only once
// every step has succeeded.
interface_error interface_open(can_interface *itf)
{
	int index = 0, rcvbuf = 0;
	bool up = false;
	interface_error e;

	if (strlen(itf->name) >= IFNAMSIZ)
		return INTERFACE_NAME_TOO_LONG;
	const int s = socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
	if (s < 0)
		return INTERFACE_NO_SOCKET;
	e = check_interface(s, itf->name, &index, &up);
	if (!e)
		e = set_up_socket(s, &rcvbuf);
	if (!e)
		e = bind_to(s, index);
	if (e) {
		const int saved = errno;

		close(s);
		errno = saved;
		return e;
	}
	itf->index = index;
	itf->sock = s;
	itf->rcvbuf = rcvbuf;
	itf->up = up;
	return INTERFACE_OK;
}

int interface_set_up(const can_interface *itf, bool up)
{
	ifreq ifr{};

	strcpy(ifr.ifr_name, itf->name);
	// The flags are read first and written back with IFF_UP alone changed, since SIOCSIFFLAGS
	// takes the whole set.
	if (ioctl(itf->sock, SIOCGIFFLAGS, &ifr) < 0)
		return -1;
	if (up)
		ifr.ifr_flags = short(ifr.ifr_flags | IFF_UP);
	else
		ifr.ifr_flags = short(ifr.ifr_flags & ~IFF_UP);
	return ioctl(itf->sock, SIOCSIFFLAGS, &ifr) < 0 ? -1 : 0;
}

int interface_state(const can_interface *itf)
{
	ifreq ifr{};

	// Asking for the name by index catches an interface deleted and made anew under the same name,
	// which has another index, as well as a renamed one. SIOCGIFNAME also leaves the name in ifr
	// for the flags request.
	ifr.ifr_ifindex = itf->index;
	if (ioctl(itf->sock, SIOCGIFNAME, &ifr) < 0 ||
	    strcmp(ifr.ifr_name, itf->name))
		return -1;
	if (ioctl(itf->sock, SIOCGIFFLAGS, &ifr) < 0)
		return -1;
	return (ifr.ifr_flags & IFF_UP) ? 1 : 0;
}

int interface_socket_error(const can_interface *itf)
{
	int err = 0;
	socklen_t len = sizeof(err);

	// Reading SO_ERROR clears it, so a second call for the same failure would give EIO.
	getsockopt(itf->sock, SOL_SOCKET, SO_ERROR, &err, &len);
	return err ? err : EIO;
}

unsigned long interface_kernel_drops(const can_interface *itf)
{
	uint32_t mem[SK_MEMINFO_VARS] = {};
	socklen_t len = sizeof(mem);

	// The length returned must reach past the drops entry, index 8 and so 36 bytes; otherwise the
	// answer is 0, the same as for no drops.
	if (getsockopt(itf->sock, SOL_SOCKET, SO_MEMINFO, mem, &len) < 0 ||
	    len < (SK_MEMINFO_DROPS + 1) * sizeof(mem[0]))
		return 0;
	return mem[SK_MEMINFO_DROPS];
}
