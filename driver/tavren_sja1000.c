// SPDX-License-Identifier: GPL-2.0
/*
 * tavren_sja1000: the board's SJA1000 as a SocketCAN interface (canN) on the
 * kernel's own SJA1000 core (sja1000.ko), for boards that do not wire the
 * controller's interrupt line.
 *
 * The core does CAN; this module adds the register accessors for the 32
 * ports of the window, the set-up, and a poll: an hrtimer runs the core's
 * interrupt handler every TSJA_POLL_BITS bit times while the interface is
 * up (the 64-byte receive FIFO holds about 555 bit times of back-to-back
 * frames), and a one-shot timer runs it at the end of each frame handed to
 * the chip.  For a frame that was waiting for the one before (a queue to
 * keep the bus busy with) it wakes at the earliest end the frame can have
 * (its bits without stuffing, less the timer's lateness), watches SR for a
 * few bit times until the chip is done and then runs the handler, looking
 * again a few bit times later while the frame's stuff bits may still hold
 * it on the bus; for a frame on its own, it runs the handler once, at the
 * latest end the frame can have.  Both
 * timers run in hard-irq context, as the handler would from the chip's
 * interrupt (softirq=1 runs them in softirq context instead).
 *
 * The core keeps the layout of its private data (struct sja1000_priv) in a
 * header of its own source tree, which no headers package ships: it is
 * declared here and checked at load against what alloc_sja1000dev()
 * stores, the load refused on a mismatch.
 *
 * Built with TAVREN_SJA1000_TIMED defined (tests only), the accessors drive
 * the virtual board's timed controller model instead of the ports.
 */

#define pr_fmt(fmt) KBUILD_MODNAME ": " fmt

#include <linux/bits.h>
#include <linux/can.h>
#include <linux/can/dev.h>
#include <linux/errno.h>
#include <linux/hrtimer.h>
#include <linux/init.h>
#include <linux/interrupt.h>
#include <linux/io.h>
#include <linux/ioport.h>
#include <linux/kernel.h>
#include <linux/ktime.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/netdevice.h>
#include <linux/platform_device.h>
#include <linux/rtnetlink.h>
#include <linux/spinlock.h>
#include <linux/stringify.h>
#include <linux/types.h>
#include <linux/version.h>

#include "TAVREN_CAN1.h"

#ifdef TAVREN_SJA1000_TIMED
#include "sja1000_timed.h"
#endif

/* clang-format off */
#define TSJA_IO_END		0x10000	/* the x86 I/O port space ends here */
#define TSJA_OSC_HZ		16000000	/* the board's crystal */
#define TSJA_POLL_BITS		256	/* poll interval, in bit times */
#define TSJA_TX_WATCH_BITS	8	/* SR watched this long at a frame's end */
#define TSJA_LATE_WEIGHT	8	/* the timer's lateness, averaged */
#define TSJA_LATE_MAX_NS	50000	/* a wake-up later than this: no sample */
#define TSJA_QUEUED_NS		50000	/* a frame this soon after a wake waited */
#define TSJA_ABSENT		0xff	/* what the ports read with no chip */

/*
 * The frame's nominal length on the bus, intermission included; the chip is
 * done with it at the end of its end of frame, the intermission after it.
 * Stuff bits come from the start of frame to the end of the CRC, all but
 * TSJA_UNSTUFFED_BITS of it: at most one per 4 bits after the first 5.
 */
#define TSJA_SFF_BITS		47
#define TSJA_EFF_BITS		67
#define TSJA_DATA_BITS		8	/* per data byte */
#define TSJA_IFS_BITS		3	/* the intermission */
#define TSJA_UNSTUFFED_BITS	13	/* CRC delimiter to the intermission */

/* The core's registers and register values used here. */
#define SJA1000_MOD		0x00
#define SJA1000_SR		0x02
#define SJA1000_SR_RBS		BIT(0)	/* a frame received */
#define SJA1000_SR_DOS		BIT(1)	/* receive overrun */
#define SJA1000_SR_TBS		BIT(2)	/* the transmit buffer free */
#define SJA1000_SR_BS		BIT(7)	/* bus-off */
#define SJA1000_CUSTOM_IRQ_HANDLER	BIT(0)	/* open requests no IRQ */
#define TSJA_CDR		0x48	/* comparator bypass, CLKOUT off */
#define TSJA_OCR		0x18	/* TX0 push-pull (core adds normal mode) */
/* clang-format on */

/*
 * The core's private data, at the start of netdev_priv() of its
 * interfaces, as every kernel from 4.17 to 7.x lays it out.
 */
struct sja1000_priv {
	struct can_priv can; /* the CAN device layer's, first */
	struct sk_buff *echo_skb;
	u8 (*read_reg)(const struct sja1000_priv *priv, int reg);
	void (*write_reg)(const struct sja1000_priv *priv, int reg, u8 val);
	void (*pre_irq)(const struct sja1000_priv *priv);
	void (*post_irq)(const struct sja1000_priv *priv);
	void *priv; /* the glue's data, just past this structure */
	struct net_device *dev;
	void __iomem *reg_base;
	unsigned long irq_flags;
	spinlock_t cmdreg_lock;
	u16 flags; /* SJA1000_* flags */
	u8 ocr;
	u8 cdr;
};

/* The core's exported functions (sja1000.ko). */
struct net_device *alloc_sja1000dev(int sizeof_priv);
void free_sja1000dev(struct net_device *dev);
int register_sja1000dev(struct net_device *dev);
void unregister_sja1000dev(struct net_device *dev);
irqreturn_t sja1000_interrupt(int irq, void *dev_id);

/* This module's data, the core's priv->priv. */
struct tsja_board {
	unsigned long io;
	struct net_device *dev;
	const struct net_device_ops *core_ops;
	struct net_device_ops ops; /* the core's, open, stop, xmit wrapped */
	struct hrtimer poll_timer; /* every TSJA_POLL_BITS bit times */
	struct hrtimer tx_timer; /* at the end of a frame sent */
	spinlock_t poll_lock; /* one handler run at a time */
	unsigned long poll_again; /* TSJA_POLL_AGAIN */
	u64 bit_ns;
	ktime_t interval;
	u64 tx_aim_ns; /* the timer's expiry for the frame being sent */
	u64 tx_latest_ns; /* its end with every stuff bit it can have */
	s64 late_ns; /* how late the timer fires, on average */
	u64 woken_ns; /* when a poll last woke the queue */
	bool tx_queued; /* the frame being sent waited for the last one */
};

/* poll_again: a timer found the handler running and left its run to it. */
#define TSJA_POLL_AGAIN 0

static unsigned long io = TAVREN_CAN1_BASE;
module_param_hw(io, ulong, ioport, 0444);
/* clang-format off */
MODULE_PARM_DESC(io, "I/O base of the controller's 32 ports (default "
		 __stringify(TAVREN_CAN1_BASE) ")");
/* clang-format on */

static unsigned int clk = TSJA_OSC_HZ;
module_param(clk, uint, 0444);
MODULE_PARM_DESC(clk, "oscillator frequency in Hz, twice the CAN clock "
		      "(default " __stringify(TSJA_OSC_HZ) ")");

static bool softirq;
module_param(softirq, bool, 0444);
MODULE_PARM_DESC(softirq, "poll from softirq instead of hard-irq context");

static unsigned long poll_ns_max;
module_param(poll_ns_max, ulong, 0644);
MODULE_PARM_DESC(poll_ns_max,
		 "longest single poll so far, in ns (write 0 to restart)");

static struct platform_device *tsja_pdev; /* the interface's parent */
static struct net_device *tsja_dev;

#ifdef TAVREN_SJA1000_TIMED
static u8 tsja_inb(const struct tsja_board *board, int reg)
{
	return sja1000_timed_read(reg);
}

static void tsja_outb(const struct tsja_board *board, int reg, u8 val)
{
	sja1000_timed_write(reg, val);
}
#else
static u8 tsja_inb(const struct tsja_board *board, int reg)
{
	return inb(board->io + reg);
}

static void tsja_outb(const struct tsja_board *board, int reg, u8 val)
{
	outb(val, board->io + reg);
}
#endif

static u8 tsja_read_reg(const struct sja1000_priv *priv, int reg)
{
	return tsja_inb(priv->priv, reg);
}

static void tsja_write_reg(const struct sja1000_priv *priv, int reg, u8 val)
{
	tsja_outb(priv->priv, reg, val);
}

static enum hrtimer_mode tsja_mode(void)
{
	return softirq ? HRTIMER_MODE_REL_SOFT : HRTIMER_MODE_REL;
}

/* A poll's time (in hard-irq mode with interrupts off), the longest kept. */
static void tsja_note_poll(u64 took)
{
	if (took > READ_ONCE(poll_ns_max))
		WRITE_ONCE(poll_ns_max, took);
}

/*
 * Runs the core's handler, once more for each timer that came while it
 * ran: a timer that finds the other running it leaves the run to it.
 */
static void tsja_poll(struct tsja_board *board)
{
	u64 start, took;
	bool stopped;

	set_bit(TSJA_POLL_AGAIN, &board->poll_again);
	while (spin_trylock(&board->poll_lock)) {
		if (!test_and_clear_bit(TSJA_POLL_AGAIN, &board->poll_again)) {
			spin_unlock(&board->poll_lock);
			return;
		}
		stopped = netif_queue_stopped(board->dev);
		start = ktime_get_ns();
		sja1000_interrupt(0, board->dev);
		took = ktime_get_ns() - start;
		if (stopped && !netif_queue_stopped(board->dev))
			board->woken_ns = start + took;
		tsja_note_poll(took);
		spin_unlock(&board->poll_lock);
	}
}

static enum hrtimer_restart tsja_poll_timer(struct hrtimer *timer)
{
	struct tsja_board *board =
		container_of(timer, struct tsja_board, poll_timer);

	tsja_poll(board);
	hrtimer_forward_now(timer, board->interval);
	return HRTIMER_RESTART;
}

/*
 * Watches SR for a few bit times, until the chip has done with the frame or
 * has anything else for the handler; how late the timer fired is learnt,
 * for the next frame's wake-up.
 */
static void tsja_tx_watch(struct tsja_board *board)
{
	const u8 news = SJA1000_SR_TBS | SJA1000_SR_RBS | SJA1000_SR_DOS |
			SJA1000_SR_BS;
	u64 now = ktime_get_ns();
	u64 until = now + board->bit_ns * TSJA_TX_WATCH_BITS;
	s64 late = now - board->tx_aim_ns;

	if (late >= 0 && late <= TSJA_LATE_MAX_NS)
		board->late_ns += (late - board->late_ns) / TSJA_LATE_WEIGHT;
	if (until > board->tx_latest_ns)
		until = board->tx_latest_ns;
	while (!(tsja_inb(board, SJA1000_SR) & news) && ktime_get_ns() < until)
		cpu_relax();
}

static enum hrtimer_restart tsja_tx_timer(struct hrtimer *timer)
{
	struct tsja_board *board =
		container_of(timer, struct tsja_board, tx_timer);
	u64 start = ktime_get_ns();

	if (!board->tx_queued) {
		tsja_poll(board);
		return HRTIMER_NORESTART;
	}
	tsja_tx_watch(board);
	tsja_poll(board);
	tsja_note_poll(ktime_get_ns() - start); /* the watch with it */
	/*
	 * Still sending (stuff bits, a frame received meanwhile, arbitration
	 * lost): look again a few bit times on, up to the latest end the
	 * frame can have, and then leave it to the periodic poll.  Not
	 * forwarded and restarted: a transmit on another CPU may have started
	 * the timer meanwhile.
	 */
	if (netif_queue_stopped(board->dev) &&
	    ktime_get_ns() < board->tx_latest_ns) {
		board->tx_aim_ns =
			ktime_get_ns() + board->bit_ns * TSJA_TX_WATCH_BITS;
		hrtimer_start(timer,
			      ns_to_ktime(board->bit_ns * TSJA_TX_WATCH_BITS),
			      tsja_mode());
	}
	return HRTIMER_NORESTART;
}

static void tsja_timer_init(struct hrtimer *timer,
			    enum hrtimer_restart (*fn)(struct hrtimer *))
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 13, 0)
	hrtimer_setup(timer, fn, CLOCK_MONOTONIC, tsja_mode());
#else
	hrtimer_init(timer, CLOCK_MONOTONIC, tsja_mode());
	timer->function = fn;
#endif
}

static void tsja_start_polling(struct tsja_board *board)
{
	struct sja1000_priv *priv = netdev_priv(board->dev);

	board->bit_ns = DIV_ROUND_UP(NSEC_PER_SEC, priv->can.bittiming.bitrate);
	board->interval = ns_to_ktime(board->bit_ns * TSJA_POLL_BITS);
	board->late_ns = 0;
	hrtimer_start(&board->poll_timer, board->interval, tsja_mode());
}

static void tsja_stop_polling(struct tsja_board *board)
{
	hrtimer_cancel(&board->poll_timer);
	hrtimer_cancel(&board->tx_timer);
}

static int tsja_open(struct net_device *dev)
{
	struct sja1000_priv *priv = netdev_priv(dev);
	struct tsja_board *board = priv->priv;
	int ret;

	ret = board->core_ops->ndo_open(dev);
	if (ret)
		return ret;
	tsja_start_polling(board);
	return 0;
}

static int tsja_stop(struct net_device *dev)
{
	struct sja1000_priv *priv = netdev_priv(dev);
	struct tsja_board *board = priv->priv;

	tsja_stop_polling(board);
	return board->core_ops->ndo_stop(dev);
}

/* The frame's nominal bits on the bus, stuff bits left out. */
static unsigned int tsja_frame_bits(const struct sk_buff *skb)
{
	const struct can_frame *cf = (const struct can_frame *)skb->data;
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 11, 0)
	unsigned int len = cf->len;
#else
	unsigned int len = cf->can_dlc;
#endif

	if (cf->can_id & CAN_RTR_FLAG)
		len = 0;
	return (cf->can_id & CAN_EFF_FLAG ? TSJA_EFF_BITS : TSJA_SFF_BITS) +
	       min_t(unsigned int, len, CAN_MAX_DLEN) * TSJA_DATA_BITS;
}

/*
 * The core's transmit, then the wake-up at the frame's end: the earliest
 * for a frame that came as soon as the queue was woken (one was waiting),
 * the latest for one on its own.  The core stops the queue when it hands
 * the frame to the chip (a frame it drops leaves it running) and wakes it
 * from the handler when the chip is done.
 */
static netdev_tx_t tsja_start_xmit(struct sk_buff *skb, struct net_device *dev)
{
	struct sja1000_priv *priv = netdev_priv(dev);
	struct tsja_board *board = priv->priv;
	unsigned int bits = 0;
	bool queued = ktime_get_ns() - board->woken_ns < TSJA_QUEUED_NS;
	netdev_tx_t ret;

	if (skb->len >= sizeof(struct can_frame))
		bits = tsja_frame_bits(skb);
	ret = board->core_ops->ndo_start_xmit(skb, dev);
	if (ret == NETDEV_TX_OK && bits && netif_queue_stopped(dev)) {
		u64 now = ktime_get_ns();
		u64 earliest = board->bit_ns * (bits - TSJA_IFS_BITS);
		u64 late = board->late_ns; /* never below 0 */
		u64 wait = earliest > late ? earliest - late : 0;
		unsigned int stuff_max = (bits - TSJA_UNSTUFFED_BITS - 1) / 4;

		board->tx_latest_ns =
			now + earliest + board->bit_ns * stuff_max;
		board->tx_queued = queued;
		if (!queued)
			wait = board->tx_latest_ns - now;
		board->tx_aim_ns = now + wait;
		hrtimer_start(&board->tx_timer, ns_to_ktime(wait), tsja_mode());
	}
	return ret;
}

/*
 * The layout declared above against what alloc_sja1000dev() stored: the
 * interface and, for a private area, a pointer just past the structure.
 */
static bool tsja_layout_ok(struct net_device *dev)
{
	struct sja1000_priv *priv = netdev_priv(dev);

	return priv->dev == dev &&
	       priv->priv == (void *)priv + sizeof(struct sja1000_priv);
}

/*
 * The core's netdev_ops with open, stop and xmit wrapped, under the RTNL
 * lock: an interface that was brought up in the meantime starts polling.
 */
static void tsja_wrap_ops(struct tsja_board *board)
{
	struct net_device *dev = board->dev;

	rtnl_lock();
	board->core_ops = dev->netdev_ops;
	board->ops = *dev->netdev_ops;
	board->ops.ndo_open = tsja_open;
	board->ops.ndo_stop = tsja_stop;
	board->ops.ndo_start_xmit = tsja_start_xmit;
	WRITE_ONCE(dev->netdev_ops, &board->ops);
	if (netif_running(dev))
		tsja_start_polling(board);
	rtnl_unlock();
}

static int __init tsja_init(void)
{
	struct sja1000_priv *priv;
	struct tsja_board *board;
	struct tsja_board probe = { .io = io };
	struct net_device *dev;
	int ret;

	if (io > TSJA_IO_END - TAVREN_CAN1_PORTS) {
		pr_err("io 0x%lx out of range\n", io);
		return -EINVAL;
	}
	if (clk < 2) {
		pr_err("clk %u out of range\n", clk);
		return -EINVAL;
	}

	if (!request_region(io, TAVREN_CAN1_PORTS, KBUILD_MODNAME)) {
		pr_err("ports 0x%lx-0x%lx in use\n", io,
		       io + TAVREN_CAN1_PORTS - 1);
		return -EBUSY;
	}

	/*
	 * A device of its own for the interface to hang from, so that udev
	 * and systemd-networkd find it by its path whatever its name
	 * (ID_PATH platform-tavren_sja1000).
	 */
	tsja_pdev = platform_device_register_simple(
		KBUILD_MODNAME, PLATFORM_DEVID_NONE, NULL, 0);
	if (IS_ERR(tsja_pdev)) {
		ret = PTR_ERR(tsja_pdev);
		pr_err("platform_device_register_simple() fail: %d\n", ret);
		goto err_release_region;
	}

	dev = alloc_sja1000dev(sizeof(*board));
	if (!dev) {
		pr_err("alloc_sja1000dev() fail\n");
		ret = -ENOMEM;
		goto err_unregister_pdev;
	}
	SET_NETDEV_DEV(dev, &tsja_pdev->dev);

	if (!tsja_layout_ok(dev)) {
		/* clang-format off */
		pr_err("struct sja1000_priv of this kernel's sja1000 differs from the module's\n");
		/* clang-format on */
		ret = -EINVAL;
		goto err_free;
	}

	/* The core's own probe for a chip needs reg_base, which ports lack. */
	if (tsja_inb(&probe, SJA1000_MOD) == TSJA_ABSENT) {
		pr_err("no SJA1000 at 0x%lx (its registers read 0xff)\n", io);
		ret = -ENODEV;
		goto err_free;
	}

	priv = netdev_priv(dev);
	board = priv->priv;
	board->io = io;
	board->dev = dev;
	spin_lock_init(&board->poll_lock);
	tsja_timer_init(&board->poll_timer, tsja_poll_timer);
	tsja_timer_init(&board->tx_timer, tsja_tx_timer);

	priv->read_reg = tsja_read_reg;
	priv->write_reg = tsja_write_reg;
	priv->can.clock.freq = clk / 2;
	priv->ocr = TSJA_OCR;
	priv->cdr = TSJA_CDR;
	priv->flags |= SJA1000_CUSTOM_IRQ_HANDLER;

	ret = register_sja1000dev(dev);
	if (ret) {
		pr_err("register_sja1000dev() fail: %d\n", ret);
		goto err_free;
	}
	tsja_wrap_ops(board);
	tsja_dev = dev;

	netdev_info(dev, "SJA1000 at 0x%lx, CAN clock %u Hz, polled (%s)\n", io,
		    clk / 2, softirq ? "softirq" : "hardirq");
	return 0;

err_free:
	free_sja1000dev(dev);
err_unregister_pdev:
	platform_device_unregister(tsja_pdev);
err_release_region:
	release_region(io, TAVREN_CAN1_PORTS);
	return ret;
}

static void __exit tsja_exit(void)
{
	unregister_sja1000dev(tsja_dev);
	free_sja1000dev(tsja_dev);
	platform_device_unregister(tsja_pdev);
	release_region(io, TAVREN_CAN1_PORTS);
}

module_init(tsja_init);
module_exit(tsja_exit);

MODULE_DESCRIPTION("Polled SocketCAN driver for the Tavren board's SJA1000");
MODULE_LICENSE("GPL");
