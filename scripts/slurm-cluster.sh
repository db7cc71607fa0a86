# SPDX-License-Identifier: GPL-2.0-or-later
# A Slurm cluster on this machine, from nothing: munged, slurmctld and two
# slurmd nodes (n1, n2), each on its own port and its own CPUs, every
# daemon on 127.0.0.1 only. Sourced:
#
#   . scripts/slurm-cluster.sh
#   slurm_up DIR        # DIR: an empty folder for keys, state and logs
#   ...                 # SLURM_CONF is exported; sbatch, squeue, ... reach this cluster
#   slurm_down          # stops everything slurm_up started, by PID
#
# slurm_up installs slurm-wlm and munge with apt-get when they are missing.
# SLURM_CONF is exported before any Slurm command runs: without it a client
# looks for the controller in DNS.

slurm_pids=()

slurm_log() { echo "slurm-cluster: $*" >&2; }

# Polls `$@` every 0.1 s until it succeeds, for at most $1 seconds.
slurm_poll() {
    local limit=$1
    shift
    local end=$((SECONDS + limit))
    until "$@"; do
        ((SECONDS < end)) || return 1
        sleep 0.1
    done
}

slurm_up() {
    local dir=$1
    if ! command -v slurmctld >/dev/null || ! command -v slurmd >/dev/null ||
        ! command -v munged >/dev/null || ! command -v sbatch >/dev/null; then
        slurm_log "installing slurm-wlm and munge"
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
            --no-install-recommends slurm-wlm munge >/dev/null || return 1
    fi
    mkdir -p "$dir"/{munge,ctld,spool,log} && chmod 700 "$dir" "$dir/munge" || return 1
    export SLURM_CONF=$dir/slurm.conf
    # Free ports on the loopback for the controller and the two nodes, and
    # two CPUs of this process's own for each node.
    local ports=() cpus=() p
    while [ ${#ports[@]} -lt 3 ]; do
        p=$((20000 + RANDOM % 40000))
        # Taken when something answers there.
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null && [[ " ${ports[*]} " != *" $p "* ]]; then
            ports+=("$p")
        fi
    done
    mapfile -t cpus < <(slurm_own_cpus | head -4)
    if [ ${#cpus[@]} -lt 4 ]; then
        slurm_log "needs 4 CPUs, has ${#cpus[@]}"
        return 1
    fi
    SLURM_NODE_CPUS=("${cpus[0]},${cpus[1]}" "${cpus[2]},${cpus[3]}")

    # A key of our own, and a munged of our own on a socket in DIR.
    dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 status=none &&
        chmod 400 "$dir/munge/munge.key" || return 1
    munged --foreground --force --socket="$dir/munge/munge.socket" \
        --key-file="$dir/munge/munge.key" --pid-file="$dir/munge/munged.pid" \
        --log-file="$dir/log/munged.log" --seed-file="$dir/munge/munged.seed" \
        >>"$dir/log/munged.out" 2>&1 &
    slurm_pids+=($!)
    slurm_poll 20 test -S "$dir/munge/munge.socket" || { slurm_log "munged did not start"; return 1; }

    local host
    host=$(hostname -s)
    cat >"$SLURM_CONF" <<CONF
ClusterName=velvanetest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=${ports[0]}
CommunicationParameters=NoCtldInAddrAny,NoInAddrAny
AuthType=auth/munge
AuthInfo=socket=$dir/munge/munge.socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
SchedulerParameters=batch_sched_delay=0
JobRequeue=1
ReturnToService=2
MinJobAge=3600
KillWait=10
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
PlugStackConfig=$dir/plugstack.conf
StateSaveLocation=$dir/ctld
SlurmdSpoolDir=$dir/spool/%n
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.%n.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.%n.log
NodeName=n1 NodeAddr=127.0.0.1 NodeHostname=$host Port=${ports[1]} CPUs=2 State=UNKNOWN
NodeName=n2 NodeAddr=127.0.0.1 NodeHostname=$host Port=${ports[2]} CPUs=2 State=UNKNOWN
PartitionName=test Nodes=n1,n2 Default=YES MaxTime=INFINITE State=UP
CONF
    : >"$dir/plugstack.conf"

    slurmctld -D -i -f "$SLURM_CONF" >>"$dir/log/slurmctld.out" 2>&1 &
    slurm_pids+=($!)
    # Each node on its own CPUs: the tasks inherit slurmd's affinity.
    local n
    for n in 1 2; do
        mkdir -p "$dir/spool/n$n"
        taskset -c "${SLURM_NODE_CPUS[n - 1]}" slurmd -D -N "n$n" -f "$SLURM_CONF" \
            >>"$dir/log/slurmd.n$n.out" 2>&1 &
        slurm_pids+=($!)
    done
    slurm_poll 60 slurm_nodes_idle || {
        slurm_log "the nodes did not come up; logs in $dir/log"
        return 1
    }
}

# The CPUs this shell may run on, one a line, from taskset's list ("0-3,8").
slurm_own_cpus() {
    local list range
    list=$(taskset -pc $$ | sed 's/.*: *//')
    for range in ${list//,/ }; do
        seq "${range%-*}" "${range#*-}"
    done
}

slurm_nodes_idle() {
    [ "$(sinfo -h -N -o '%N %t' 2>/dev/null | sort | tr '\n' ' ')" = "n1 idle n2 idle " ]
}

# Cancels every job of the cluster, waits for them to end (slurmd keeps no
# step running behind), then stops the daemons by PID, the nodes first.
slurm_down() {
    if [ -n "${SLURM_CONF:-}" ] && [ ${#slurm_pids[@]} -gt 1 ]; then
        scancel --full --quiet $(squeue -h -o %A 2>/dev/null) 2>/dev/null || true
        slurm_poll 30 test -z "$(squeue -h -o %A 2>/dev/null)" || slurm_log "jobs still running"
    fi
    local i
    for ((i = ${#slurm_pids[@]} - 1; i >= 0; --i)); do
        kill "${slurm_pids[i]}" 2>/dev/null || true
    done
    for ((i = ${#slurm_pids[@]} - 1; i >= 0; --i)); do
        wait "${slurm_pids[i]}" 2>/dev/null || true
    done
    slurm_pids=()
}
