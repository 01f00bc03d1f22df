; A monitor exit that raises IllegalMonitorStateException on the slow branch of a method that keeps
; values in many locals there; the branch's handler releases the monitor the branch holds and
; passes the exception on, and a compiled caller whose own values live across the call catches it.
; (The locking is structured, as compiled code needs: an exit that raised out of a frame with no
; monitor of its own would keep the method interpreted.)
.class public RegisterPressureMonitor
.super java/lang/Object

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

; n <= 0: n + 1 and nothing else; n = 1 .. 4: sixteen values live at once (in callee-saved
; registers); otherwise it enters a monitor of its own and exits the monitor of o, which it does
; not hold: the exit raises, and the handler exits the monitor the branch entered. (Counted by
; monitors, the exit pairs with the enter, so the return after it would come at depth 0.)
.method public static exitUnowned(Ljava/lang/Object;I)I
    .limit stack 3
    .limit locals 18
    iload_1
    ifgt Busy
    iload_1
    iconst_1
    iadd
    ireturn
Busy:
    iload_1
    iconst_5
    if_icmplt Wide
Slow:
    new java/lang/Object
    dup
    invokespecial java/lang/Object/<init>()V
    dup
    astore 8
    monitorenter
Held:
    iload_1
    iconst_3
    imul
    istore_2
    iload_2
    iload_1
    iadd
    istore_3
    iload_3
    iload_2
    imul
    istore 4
    iload 4
    iload_1
    isub
    istore 5
    iload 5
    iload_3
    ixor
    istore 6
    iload 6
    iload 4
    iadd
    istore 7
    aload_0
    monitorexit
Released:
    iload_2
    iload_3
    iadd
    iload 4
    iadd
    iload 5
    iadd
    iload 6
    iadd
    iload 7
    iadd
    ireturn
Release:
    aload 8
    monitorexit
Rethrow:
    athrow
Wide:
    iload_1
    bipush 3
    imul
    istore 2
    iload_1
    bipush 4
    ixor
    iload 2
    iadd
    istore 3
    iload_1
    bipush 5
    imul
    iload 3
    iadd
    istore 4
    iload_1
    bipush 6
    ixor
    iload 4
    iadd
    istore 5
    iload_1
    bipush 7
    imul
    iload 5
    iadd
    istore 6
    iload_1
    bipush 8
    ixor
    iload 6
    iadd
    istore 7
    iload_1
    bipush 9
    imul
    iload 7
    iadd
    istore 8
    iload_1
    bipush 10
    ixor
    iload 8
    iadd
    istore 9
    iload_1
    bipush 11
    imul
    iload 9
    iadd
    istore 10
    iload_1
    bipush 12
    ixor
    iload 10
    iadd
    istore 11
    iload_1
    bipush 13
    imul
    iload 11
    iadd
    istore 12
    iload_1
    bipush 14
    ixor
    iload 12
    iadd
    istore 13
    iload_1
    bipush 15
    imul
    iload 13
    iadd
    istore 14
    iload_1
    bipush 16
    ixor
    iload 14
    iadd
    istore 15
    iload_1
    bipush 17
    imul
    iload 15
    iadd
    istore 16
    iload_1
    bipush 18
    ixor
    iload 16
    iadd
    istore 17
    iload_2
    iload 3
    iadd
    iload 4
    iadd
    iload 5
    iadd
    iload 6
    iadd
    iload 7
    iadd
    iload 8
    iadd
    iload 9
    iadd
    iload 10
    iadd
    iload 11
    iadd
    iload 12
    iadd
    iload 13
    iadd
    iload 14
    iadd
    iload 15
    iadd
    iload 16
    iadd
    iload 17
    iadd
    iload 2
    imul
    iload 5
    imul
    iload 8
    imul
    iload 11
    imul
    iload 14
    imul
    iload 17
    imul
    ireturn
.catch all from Held to Released using Release
.catch all from Release to Rethrow using Release
.end method

; Keeps six values live across the call and catches what it raises.
.method public static caller(Ljava/lang/Object;I)I
    .limit stack 3
    .limit locals 9
    iload_1
    bipush 7
    imul
    istore_2
    iload_1
    bipush 11
    imul
    istore_3
    iload_1
    bipush 60
    ixor
    istore 4
    iload_1
    sipush 1000
    iadd
    istore 5
    iload_1
    iload_1
    imul
    istore 6
    iload_1
    bipush 77
    isub
    istore 7
Start:
    aload_0
    iload_1
    invokestatic RegisterPressureMonitor/exitUnowned(Ljava/lang/Object;I)I
    istore 8
End:
    goto Done
Handler:
    pop
    sipush -12345
    istore 8
Done:
    iload 8
    iload_2
    iadd
    iload_3
    iadd
    iload 4
    iadd
    iload 5
    iadd
    iload 6
    iadd
    iload 7
    iadd
    ireturn
.catch java/lang/IllegalMonitorStateException from Start to End using Handler
.end method

.method public static main([Ljava/lang/String;)V
    .limit stack 4
    .limit locals 3
    new java/lang/Object
    dup
    invokespecial java/lang/Object/<init>()V
    astore_1
    getstatic java/lang/System/out Ljava/io/PrintStream;
    aload_1
    iconst_0
    invokestatic RegisterPressureMonitor/exitUnowned(Ljava/lang/Object;I)I
    invokevirtual java/io/PrintStream/println(I)V
    getstatic java/lang/System/out Ljava/io/PrintStream;
    aload_1
    iconst_2
    invokestatic RegisterPressureMonitor/exitUnowned(Ljava/lang/Object;I)I
    invokevirtual java/io/PrintStream/println(I)V
    iconst_m1
    istore_2
Loop:
    getstatic java/lang/System/out Ljava/io/PrintStream;
    aload_1
    iload_2
    invokestatic RegisterPressureMonitor/caller(Ljava/lang/Object;I)I
    invokevirtual java/io/PrintStream/println(I)V
    iinc 2 3
    iload_2
    bipush 12
    if_icmplt Loop
    return
.end method
