# What a timer event wakes in an idle process: for each one, the class of
# the object it is delivered to and of that object's parent (by their
# virtual tables, which stripped libraries still name where the class is
# exported); bench/idle-probe.sh names the files they lie in.
set pagination off
set confirm off
set print thread-events off
break QCoreApplication::notifyInternal2(QObject*, QEvent*) if *(unsigned short *)((char *)$rsi + 8) == 1
commands
silent
printf "timer event for %p, its class's table:\n", $rdi
x/a *(void **)$rdi
set $parent = *(void **)((char *)(*(void **)((char *)$rdi + 8)) + 16)
printf "its parent %p\n", $parent
if $parent != 0
x/a *(void **)$parent
end
continue
end
continue
