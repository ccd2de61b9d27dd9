// Dropped entries kept across reloads, only when the address carries
// "music". Where a drop gives the browser's file-system handles, they are
// kept in IndexedDB, one record per dropped file or folder with the paths of
// the entries it gave; a reload lists those entries again by name, and reads
// a file only when its entry plays, asking once for leave to read it. Where
// a drop gives no handles, a notice says that dropped files are not kept.
// Storage that fails leaves the drop as it is without the key.
(()=>{
  if(!q.has('music'))return;
  const DB='mp3-kept',STORE='drops',PAGE=location.pathname;
  // The most entries kept per page path: the oldest drops go first.
  const MOST=2000;
  // The database, or null where IndexedDB is missing or fails.
  const db=new Promise(done=>{
    try{
      const open=indexedDB.open(DB,1);
      open.onupgradeneeded=()=>open.result.createObjectStore(STORE,{autoIncrement:true});
      open.onsuccess=()=>done(open.result);
      open.onerror=open.onblocked=()=>done(null);
    }catch(e){done(null)}
  });
  // One request in one transaction; what fails resolves `fallback`.
  const ask=(mode,make,fallback)=>db.then(d=>d&&new Promise(done=>{
    try{
      const tx=d.transaction(STORE,mode),req=make(tx.objectStore(STORE));
      let got=fallback;
      req.onsuccess=()=>{got=req.result};
      tx.oncomplete=()=>done(got);
      tx.onerror=tx.onabort=()=>done(fallback);
    }catch(e){done(fallback)}
  })).then(v=>v===null||v===undefined?fallback:v);
  // Writes go one after the other, in the order they were asked for.
  let writes=Promise.resolve();
  const later=f=>{writes=writes.then(f,f)};

  // A kept drop: {key, handle, paths}, the paths of its entries as the drop
  // gave them ("album/sub/a.mp3" for a folder's file, the name for a file).
  const groups=[];
  function save(g){
    later(()=>{
      if(!g.paths.length){
        const i=groups.indexOf(g);
        if(i>=0)groups.splice(i,1);
        return g.key===null?null:ask('readwrite',s=>s.delete(g.key),null);
      }
      const value={page:PAGE,handle:g.handle,paths:g.paths.slice()};
      return ask('readwrite',s=>g.key===null?s.add(value):s.put(value,g.key),null).then(k=>{if(g.key===null&&k!==null)g.key=k});
    });
  }
  // The oldest drops leave the store (their entries stay listed until the
  // page goes) until `room` more paths fit.
  function makeRoom(room){
    let n=groups.reduce((s,g)=>s+g.paths.length,0);
    for(const g of groups.slice()){
      if(n+room<=MOST)break;
      n-=g.paths.length;
      for(const rec of own.values())if(rec.kept&&rec.kept.group===g)rec.kept=null;
      g.paths=[];
      save(g);
    }
  }

  // Leave to read a kept drop, asked for once: a user's click or Enter is
  // what lets the browser ask; without one, the entry waits for a click.
  function allowed(g){
    if(g.allowed)return g.allowed;
    const h=g.handle,opt={mode:'read'};
    const asked=typeof h.queryPermission!=='function'?Promise.resolve('granted'):h.queryPermission(opt).then(s=>{
      if(s==='granted'||s==='denied')return s;
      if(navigator.userActivation&&!navigator.userActivation.isActive)throw new DOMException('a click is needed','SecurityError');
      return h.requestPermission(opt);
    });
    g.allowed=asked.then(s=>{if(s!=='granted')throw new DOMException('not allowed','NotAllowedError')});
    // Refused, it may be asked for again by the next click.
    g.allowed.catch(()=>{g.allowed=null});
    return g.allowed;
  }
  // The file at `path` under the drop's handle.
  function fileAt(h,path){
    if(h.kind==='file')return h.getFile();
    const parts=path.split('/').slice(1),name=parts.pop();
    return parts.reduce((d,p)=>d.then(x=>x.getDirectoryHandle(p)),Promise.resolve(h)).then(d=>d.getFileHandle(name)).then(f=>f.getFile());
  }
  const opener=(g,path,li)=>()=>allowed(g).then(()=>fileAt(g.handle,path)).then(file=>{
    delete li.dataset.locked;
    li.title=path;
    readTags(file).then(t=>retitle(li,t));
    return file;
  });

  // A drop's handles as files to add: a file's, or a folder's (walked, with
  // its sub-folders), each with its path and the drop it belongs to.
  function walk(h,prefix,g){
    const kept={group:g,path:prefix+h.name};
    // A dropped file itself is at hand, as without handles (its type counts
    // too); a folder's files are read when first needed.
    if(h.kind==='file'&&!prefix)return h.getFile().then(file=>[{file,path:h.name,kept}],()=>[{name:h.name,path:h.name,open:()=>h.getFile(),kept}]);
    if(h.kind==='file')return Promise.resolve([{name:h.name,path:kept.path,open:()=>h.getFile(),kept}]);
    const found=[];
    const iter=h.values();
    const more=()=>iter.next().then(r=>{
      if(r.done)return;
      found.push(walk(r.value,prefix+h.name+'/',g));
      return more();
    });
    return more().catch(()=>{}).then(()=>Promise.all(found)).then(l=>l.flat());
  }
  const fromHandles=handles=>Promise.all(handles.map(h=>walk(h,'',{key:null,handle:h,paths:[]}))).then(l=>l.flat());

  // Once a page, on a drop that gives no handles: in the bar's title line,
  // where it covers no control, for 8 s.
  let told=false;
  function tellNotKept(){
    if(told)return;
    told=true;
    const note=document.createElement('div');
    note.id='keepNote';
    note.setAttribute('role','status');
    note.textContent='Dropped files are not kept after a reload';
    nowBar.appendChild(note);
    setTimeout(()=>note.remove(),8000);
  }

  keeper={
    // The drop's handles, read into files to add, or null (and the notice)
    // where the drop gives none.
    take(dt){
      const items=Array.from(dt.items||[]).filter(i=>i.kind==='file');
      let handles=null;
      try{if(items.length&&typeof items[0].getAsFileSystemHandle==='function')handles=items.map(i=>i.getAsFileSystemHandle())}catch(e){}
      if(!handles){tellNotKept();return null}
      // Whatever goes wrong here, the drop goes the way it goes without handles.
      return Promise.all(handles.map(p=>Promise.resolve(p).catch(()=>null))).then(hs=>{
        if(hs.every(Boolean))return fromHandles(hs);
        throw new Error('no handles');
      }).catch(()=>{tellNotKept();return null});
    },
    // The entries added from a drop's handles go into the store.
    keep(added){
      const bySet=new Map();
      for(const li of added){
        const rec=own.get(li);
        if(!rec||!rec.kept)continue;
        const g=rec.kept.group;
        if(!bySet.has(g))bySet.set(g,[]);
        bySet.get(g).push(rec);
      }
      let room=Math.min(MOST,added.length);
      makeRoom(room);
      for(const [g,recs] of bySet){
        for(const rec of recs){if(room>0){g.paths.push(rec.kept.path);room--}else rec.kept=null}
        if(g.paths.length){groups.push(g);save(g)}
      }
    },
    // An entry that leaves the playlist leaves the store.
    forget(rec){
      if(!rec.kept)return;
      const g=rec.kept.group,i=g.paths.indexOf(rec.kept.path);
      rec.kept=null;
      if(i<0||!groups.includes(g))return;
      g.paths.splice(i,1);
      save(g);
    },
    // A kept entry that may not be read stays, saying so; a file that is
    // gone leaves like one that does not decode.
    locked(li,e){
      const rec=own.get(li);
      if(!rec||!rec.open||!e||!(e.name==='NotAllowedError'||e.name==='SecurityError'))return false;
      rec.reading=null;
      const why=e.name==='SecurityError'?'click to allow reading it':'reading it was not allowed';
      li.dataset.locked=why;
      li.title=rec.kept?rec.kept.path+' — '+why:li.title;
      if(waiting===li){
        waiting=null;
        $('#track').textContent=trackText(li)+' — '+why;
        audio.pause();
        setPlaying();
      }
      return true;
    },
  };

  // Every kept drop as [key, value], oldest first.
  const readAll=()=>db.then(d=>d&&new Promise(done=>{
    const got=[];
    try{
      const tx=d.transaction(STORE,'readonly'),req=tx.objectStore(STORE).openCursor();
      req.onsuccess=()=>{const c=req.result;if(c){got.push([c.key,c.value]);c.continue()}};
      tx.oncomplete=()=>done(got);
      tx.onerror=tx.onabort=()=>done([]);
    }catch(e){done([])}
  })).then(v=>v||[]);
  // The kept entries of this page path, by name, after the playlist's own.
  readAll().then(all=>{
    const batch=document.createDocumentFragment();
    for(const [key,v] of all){
      if(!v||v.page!==PAGE||!v.handle||!Array.isArray(v.paths))continue;
      const g={key,handle:v.handle,paths:v.paths.slice(0,MOST)};
      groups.push(g);
      for(const path of g.paths){
        const li=ownEntry(path.split('/').pop(),path,{kept:{group:g,path}});
        own.get(li).open=opener(g,path,li);
        batch.appendChild(li);
      }
    }
    $('.playlist').appendChild(batch);
  });

  // Delete removes the focused dropped entry; the one after it (or before
  // it) takes the focus, and, if the removed one played, plays.
  KEYS.splice(KEYS.length-2,0,['Delete','Remove a dropped entry']);
  document.addEventListener('keydown',e=>{
    if(e.key!=='Delete'||e.defaultPrevented||e.ctrlKey||e.altKey||e.metaKey||e.shiftKey)return;
    const li=e.target.closest?e.target.closest('.playlist li'):null,rec=li&&own.get(li);
    if(!rec)return;
    e.preventDefault();
    const playingIt=isSource(li,rec),next=li.nextElementSibling,to=next||li.previousElementSibling;
    removeEntry(li);
    if(to)to.focus();
    if(playingIt&&next)playTrack(next);
    else if(playingIt){audio.pause();setPlaying()}
  });

  // For the tests: a drop's handles, as a drop gives them.
  window.mp3Kept={
    drop:handles=>fromHandles(handles).then(list=>keeper.keep(addFiles(list))),
    // Once every write asked for so far is done.
    saved:()=>{later(()=>{});return writes},
  };
})();
